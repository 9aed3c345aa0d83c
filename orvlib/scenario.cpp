/*
 * Turns the registry's description of the networks in range into Network values, refusing an entry
 * as a whole when one of its values is wrong. readScenario walks the subkeys and hands each to
 * readNetwork, which draws typed values through an EntryReader and reports the first failure.
 * Optional values that are absent leave the Network defaults in place. Nothing is cached or
 * written here, so each call reflects the registry as it stands.
 */
#include "orvlib/scenario.h"

#include "orvlib/layout.h"
#include "platform/foundation/ascii_case.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <set>
#include <strings.h>

namespace orv::vadapter {

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, which callers must test before
// shifting.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    // toupper is undefined for negative values, so a char above 127 has to pass through unsigned
    // char first.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::optional<std::array<std::uint8_t, 4>> parseIpAddress(std::string_view text) {
    std::array<std::uint8_t, 4> ip{};
    for (std::size_t i = 0; i < 4; ++i) {
        unsigned part = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), part);
        if (ec != std::errc() || end == text.data() || part > 255)
            return std::nullopt;
        ip[i] = static_cast<std::uint8_t>(part);
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (i < 3) {
            if (text.empty() || text.front() != '.')
                return std::nullopt;
            text.remove_prefix(1);
        }
    }
    // Anything left over, such as the ".5" of "1.2.3.4.5", makes the address invalid.
    return text.empty() ? std::optional(ip) : std::nullopt;
}

// Registry value names ignore case, so "ssid" must find "SSID" in the set.
struct LessNoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return lessIgnoringCase(a, b);
    }
};

// The value names an entry may hold; anything else is a typing error.
const std::set<std::string, LessNoCase>& knownValues() {
    static const std::set<std::string, LessNoCase> names{
        "SSID",    "BSSID",   "Channel",        "NetworkType", "Signal",
        "Quality", "Privacy", "Authentication", "Key1",        "Key2",
        "Key3",    "Key4",    "Rates",          "IEEE8021X",   "IPAddress"};
    return names;
}

// Reads an entry's values one by one, remembering the first problem.
class EntryReader {
public:
    // Keeps references only, so the key, the entry name and the problem must outlive the reader.
    EntryReader(const RegKey& key, const std::string& entry, ScenarioProblem& problem)
        : m_key(key), m_entry(entry), m_problem(problem) {}

    bool failed() const { return m_failed; }

    // The first failure wins: later ones are dropped, so readNetwork can go on checking, and the
    // order of its checks decides which problem is reported.
    void fail(std::string_view value, std::string message) {
        if (m_failed)
            return;
        m_failed = true;
        m_problem = {m_entry, std::string(value), std::move(message)};
    }

    // Absence is a failure only for a required value; for an optional one the caller just gets
    // nothing.
    std::optional<RegKey::Value> raw(const char* name, bool required) {
        auto found = m_key.value(name);
        if (!found && required)
            fail(name, "is missing");
        return found;
    }

    std::optional<std::string> text(const char* name, bool required) {
        const auto found = raw(name, required);
        if (!found)
            return std::nullopt;
        if (found->type != REG_SZ) {
            fail(name, "must be a string");
            return std::nullopt;
        }
        // Registry strings usually carry their terminator in the data; cutting at the first NUL
        // keeps it out of the length checks and comparisons that follow.
        std::string value(found->data.begin(), found->data.end());
        if (const auto nul = value.find('\0'); nul != std::string::npos)
            value.resize(nul);
        return value;
    }

    // Both bounds are inclusive: Channel with 1 and 14 accepts 14 and refuses 15.
    std::optional<DWORD> number(const char* name, bool required, DWORD low, DWORD high) {
        const auto found = raw(name, required);
        if (!found)
            return std::nullopt;
        const auto decoded = found->type == REG_DWORD ? dwordFromBytes(found->data) : std::nullopt;
        if (!decoded) {
            fail(name, "must be a dword");
            return std::nullopt;
        }
        const DWORD value = *decoded;
        if (value < low || value > high) {
            fail(name, "must be from " + std::to_string(low) + " to " + std::to_string(high));
            return std::nullopt;
        }
        return value;
    }

    std::optional<std::vector<std::uint8_t>> bytes(const char* name) {
        const auto found = raw(name, false);
        if (!found)
            return std::nullopt;
        if (found->type != REG_BINARY) {
            fail(name, "must be hex bytes");
            return std::nullopt;
        }
        return found->data;
    }

private:
    const RegKey& m_key;
    const std::string& m_entry;
    ScenarioProblem& m_problem;
    bool m_failed = false;
};

} // namespace

std::optional<MacAddress> parseMacAddress(std::string_view text) {
    MacAddress mac{};
    // Six pairs of digits and five separators: 6 * 2 + 5 = 17.
    if (text.size() != 17)
        return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i) {
        // Byte i starts at 3 * i: in 00:0C:41:A0:00:01 byte 1 is at 3 and 4, where 0 and C give 0
        // << 4 | 12 = 12.
        const int high = hexDigit(text[3 * i]);
        const int low = hexDigit(text[3 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The last pair has no separator after it, and index 17 would be past the end.
        if (i < 5 && text[3 * i + 2] != ':' && text[3 * i + 2] != '-')
            return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return mac;
}

std::string formatMacAddress(const MacAddress& mac, char separator) {
    // 17 characters and the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02X%c%02X%c%02X%c%02X%c%02X%c%02X", mac[0], separator,
                  mac[1], separator, mac[2], separator, mac[3], separator, mac[4], separator,
                  mac[5]);
    return text;
}

std::optional<Network> readNetwork(const RegKey& key, const std::string& entryName,
                                   ScenarioProblem& problem) {
    EntryReader in(key, entryName, problem);
    Network net;

    // Unknown names are looked for first, so a misspelt "Chanel" is reported itself and not as a
    // missing "Channel".
    for (DWORD index = 0;; ++index) {
        char name[REG_MAX_VALUE_NAME + 1];
        DWORD chars = sizeof name;
        if (RegEnumValueA(key.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        if (!knownValues().contains(name))
            in.fail(name, "is not a network setting");
    }

    if (const auto ssid = in.text("SSID", true)) {
        if (ssid->empty() || ssid->size() > 32)
            in.fail("SSID", "must have 1 to 32 characters");
        net.ssid = *ssid;
    }
    if (const auto bssid = in.text("BSSID", true)) {
        if (const auto mac = parseMacAddress(*bssid))
            net.bssid = *mac;
        else
            in.fail("BSSID", "must read like 00:0C:41:A0:00:01");
    }
    if (const auto channel = in.number("Channel", true, 1, 14))
        net.channel = static_cast<int>(*channel);
    if (const auto type = in.text("NetworkType", false)) {
        if (equalsIgnoringCase(*type, "Infrastructure"))
            net.type = NetworkType::Infrastructure;
        else if (equalsIgnoringCase(*type, "AdHoc"))
            net.type = NetworkType::AdHoc;
        else
            in.fail("NetworkType", "must be Infrastructure or AdHoc");
    }
    if (const auto signal = in.number("Signal", false, 0, 100))
        net.signal = static_cast<int>(*signal);
    if (const auto quality = in.number("Quality", false, 0, 100))
        net.quality = static_cast<int>(*quality);
    if (const auto privacy = in.number("Privacy", false, 0, 1))
        net.privacy = *privacy == 1;
    if (const auto auth = in.text("Authentication", false)) {
        if (equalsIgnoringCase(*auth, "Open")) {
            net.allowsOpen = true;
            net.allowsShared = false;
        } else if (equalsIgnoringCase(*auth, "Shared")) {
            net.allowsOpen = false;
            net.allowsShared = true;
        } else if (equalsIgnoringCase(*auth, "Open,Shared") || equalsIgnoringCase(*auth, "Shared,Open")) {
            net.allowsOpen = net.allowsShared = true;
        } else {
            in.fail("Authentication", "must be Open, Shared or Open,Shared");
        }
    }
    for (const char* name : {"Key1", "Key2", "Key3", "Key4"}) {
        if (const auto key = in.bytes(name)) {
            if (key->size() != 5 && key->size() != 13)
                in.fail(name, "must be a WEP key of 5 or 13 bytes");
            // Keys are packed in the order of their names: with only Key1 and Key3 set, Key3 lands
            // at index 1. One of a wrong size is stored too, but its failure discards the whole
            // network.
            net.keys.push_back(*key);
        }
    }
    if (const auto rates = in.bytes("Rates")) {
        if (rates->size() != net.rates.size())
            in.fail("Rates", "must be 8 bytes");
        else
            std::copy(rates->begin(), rates->end(), net.rates.begin());
    }
    if (const auto dot1x = in.number("IEEE8021X", false, 0, 1))
        net.uses8021x = *dot1x == 1;
    if (const auto ip = in.text("IPAddress", false)) {
        net.ipAddress = parseIpAddress(*ip);
        if (!net.ipAddress)
            in.fail("IPAddress", "must read like 192.168.1.1");
    }
    // The empty value name blames the entry as a whole. With open authentication alone, a WEP
    // network may have no keys.
    if (!in.failed() && net.privacy && net.keys.empty() && net.allowsShared)
        in.fail("", "a WEP network with shared-key authentication needs a key");
    if (in.failed())
        return std::nullopt;
    return net;
}

std::vector<Network> readScenario(std::vector<ScenarioProblem>* problems) {
    std::vector<Network> networks;
    const RegKey root = RegKey::openForReading(HKEY_LOCAL_MACHINE, kNetworksKey);
    for (const std::string& entry : root.subkeys()) {
        const RegKey key = RegKey::openForReading(root.get(), entry);
        // Each entry yields either a network or one problem, so a bad entry does not keep the
        // others from being read.
        ScenarioProblem problem;
        if (auto network = readNetwork(key, entry, problem))
            networks.push_back(std::move(*network));
        else if (problems)
            problems->push_back(std::move(problem));
    }
    return networks;
}

} // namespace orv::vadapter
