// Stands in for the configuration utility that the applet starts from
// "AdvCfgPath": appends "started ARGC" to $ORV_FAKE_UTILITY_DIR/started, then
// waits until the file $ORV_FAKE_UTILITY_DIR/release exists (at most a
// minute) and ends with 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char**) {
    const char* dir = std::getenv("ORV_FAKE_UTILITY_DIR");
    if (!dir)
        return 2;
    const std::filesystem::path folder(dir);
    if (FILE* file = std::fopen((folder / "started").c_str(), "a")) {
        std::fprintf(file, "started %d\n", argc);
        std::fclose(file);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(folder / "release")) {
        if (std::chrono::steady_clock::now() > deadline)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
