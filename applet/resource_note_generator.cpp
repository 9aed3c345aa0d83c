// Writes the applet's strings and icons as the C++ source of its resource
// note (see applet/resource_note.h), made from the same table the applet
// uses, so that a control-panel host finds them in the loaded module:
//
//   resource_note_generator OUT.cpp
#include "applet/applet_resources.h"
#include "applet/resource_note.h"

#include <cstdio>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: resource_note_generator OUT.cpp\n");
        return 2;
    }
    const std::vector<std::uint8_t> directory = EncodeResourceDirectory(AppletResources());
    if (directory.empty()) {
        std::fprintf(stderr, "resource_note_generator: the table does not fit a directory\n");
        return 1;
    }
    const std::vector<std::uint8_t> note = EncodeResourceNote(directory);
    std::ofstream out(argv[1], std::ios::trunc);
    out << "// Made by applet/resource_note_generator.cpp; do not edit.\n"
           "// The applet's strings and icons, as a note of the module's image.\n"
           "namespace {\n"
           "__attribute__((section(\".note.orventa.resources\"), used, aligned(4)))\n"
           "const unsigned char kResourceNote[] = {";
    for (std::size_t i = 0; i < note.size(); ++i)
        out << (i % 20 ? "" : "\n") << static_cast<unsigned>(note[i]) << ",";
    out << "};\n} // namespace\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "resource_note_generator: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
