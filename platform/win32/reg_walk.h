// Walking the registry: the values of a key, its subkeys, and every key
// below it at any depth.
#pragma once

#include "platform/win32/registry.h"

#include <functional>
#include <string>
#include <vector>

namespace orv::reg {

// Visits the values of a key in their order, with their data as stored, and
// then its subkeys in theirs; a visitor's failure ends the walk with it.
using ValueVisitor =
    std::function<LONG(const std::string& name, DWORD type, const std::vector<BYTE>& data)>;
using SubkeyVisitor = std::function<LONG(const std::string& name)>;
LONG forEachValue(HKEY key, const ValueVisitor& visit);
LONG forEachSubkey(HKEY key, const SubkeyVisitor& visit);

// Visits a key and every key below it, depth first, each before its subkeys
// and subkeys in their order, with its path below the starting key ("" for
// that key itself). It keeps its place in a list rather than on the stack, so
// any depth is walked; a visitor's failure ends the walk with it.
using KeyVisitor = std::function<LONG(HKEY key, const std::string& path)>;
LONG forEachKeyBelow(HKEY key, const KeyVisitor& visit);

} // namespace orv::reg
