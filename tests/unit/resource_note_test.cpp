// The resource note a control-panel host reads from an applet module: the
// directory round trip, directories that are cut short or carry more, and a
// note segment walked past other notes, in both alignments.
#include "applet/applet_resources.h"
#include "applet/resource_note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the bytes matter: the tests compare them and never decode them as a picture, so a
// signature's start and three arbitrary bytes are enough.
const unsigned char kPicture[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
// A named constant is needed because the table entry below stores a pointer to the size, not the
// size itself.
const std::size_t kPictureSize = sizeof kPicture;
const orv::res::EmbeddedFile kPictures[] = {{kPicture, &kPictureSize}};
// The empty second string checks that an entry without text survives as an entry and is not
// dropped.
const orv::res::StringEntry kStrings[] = {{1, "QZKT408  Utility"}, {2, ""}};
const orv::res::IconResource kIcons[] = {{9004, kPictures}};
const orv::res::ResourceTable kTable{orv::res::kTableLayout, kStrings, {}, {}, kIcons, {}};

TEST(ResourceDirectory, RoundTrips) {
    const Bytes directory = EncodeResourceDirectory(kTable);
    const auto resources = DecodeResourceDirectory(directory);
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->strings.at(1), "QZKT408  Utility");
    EXPECT_EQ(resources->strings.at(2), "");
    ASSERT_EQ(resources->icons.at(9004).size(), 1u);
    EXPECT_EQ(resources->icons.at(9004)[0], Bytes(std::begin(kPicture), std::end(kPicture)));
}

TEST(ResourceDirectory, TheAppletsOwnTableFits) {
    const auto resources = DecodeResourceDirectory(EncodeResourceDirectory(AppletResources()));
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->strings.size(), 2u);
    EXPECT_EQ(resources->icons.size(), 3u);
}

// Tries each length from 0 to one byte short of the whole, so no cut may pass for a smaller valid
// directory. One byte more is refused too, as is another value in the first byte.
TEST(ResourceDirectory, EveryCutAndEveryExtraByteIsRefused) {
    const Bytes directory = EncodeResourceDirectory(kTable);
    for (std::size_t n = 0; n < directory.size(); ++n)
        EXPECT_FALSE(DecodeResourceDirectory(std::span(directory).first(n))) << n << " bytes";
    Bytes longer = directory;
    longer.push_back(0);
    EXPECT_FALSE(DecodeResourceDirectory(longer));
    Bytes otherFormat = directory;
    otherFormat[0] = 2;
    EXPECT_FALSE(DecodeResourceDirectory(otherFormat));
}

// A note as a linker lays it out: header, owner and descriptor, each padded.
Bytes Note(const std::string& owner, std::uint32_t type, const Bytes& desc, std::size_t align) {
    // Pads to a multiple of align counted from the note's own start. As the finished note is such
    // a multiple as well, notes can be joined end to end and stay aligned.
    auto pad = [align](Bytes& bytes) {
        while (bytes.size() % align)
            bytes.push_back(0);
    };
    Bytes note;
    // The owner's size counts its terminator, but neither size counts padding. "GNU" with 20 bytes
    // gives sizes 4 and 20 and a note of 36 bytes at alignment 4, or 40 at alignment 8. The bytes
    // go out lowest first.
    for (const std::uint32_t v : {static_cast<std::uint32_t>(owner.size() + 1),
                                  static_cast<std::uint32_t>(desc.size()), type})
        for (int i = 0; i < 4; ++i)
            note.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    note.insert(note.end(), owner.begin(), owner.end());
    note.push_back(0);
    pad(note);
    note.insert(note.end(), desc.begin(), desc.end());
    pad(note);
    return note;
}

TEST(ResourceNotes, OursIsFoundAmongOthers) {
    const Bytes directory = EncodeResourceDirectory(kTable);
    for (const std::size_t align : {std::size_t{4}, std::size_t{8}}) {
        Bytes segment = Note("GNU", 3, Bytes(20, 0xAB), align); // a build id
        // Has the right owner but another type, so matching the owner alone would return the wrong
        // descriptor.
        const Bytes foreignType = Note(kResourceNoteOwner, 1, {1, 2, 3}, align);
        segment.insert(segment.end(), foreignType.begin(), foreignType.end());
        const Bytes ours = Note(kResourceNoteOwner, kResourceNoteType, directory, align);
        segment.insert(segment.end(), ours.begin(), ours.end());
        EXPECT_EQ(ResourceDirectoryFromNotes(segment, align), directory) << align;
    }
    // What the generator writes is such a note.
    EXPECT_EQ(EncodeResourceNote(directory),
              Note(kResourceNoteOwner, kResourceNoteType, directory, 4));
}

TEST(ResourceNotes, ASegmentCutShortOrWithoutOursGivesNothing) {
    const Bytes directory = EncodeResourceDirectory(kTable);
    const Bytes ours = Note(kResourceNoteOwner, kResourceNoteType, directory, 4);
    // Padding at alignment 4 is at most 3 bytes, so cutting 8 is sure to reach into the
    // descriptor.
    EXPECT_FALSE(ResourceDirectoryFromNotes(std::span(ours).first(ours.size() - 8), 4));
    EXPECT_FALSE(ResourceDirectoryFromNotes(Note("Orventa2", kResourceNoteType, directory, 4), 4));
    EXPECT_FALSE(ResourceDirectoryFromNotes({}, 4));
    // A header claiming more than the segment holds.
    Bytes huge = ours;
    // Bytes 4 to 6 are the low three bytes of the descriptor's size, which then claims at least
    // 16777215 bytes.
    huge[4] = 0xFF;
    huge[5] = 0xFF;
    huge[6] = 0xFF;
    EXPECT_FALSE(ResourceDirectoryFromNotes(huge, 4));
}

TEST(ResourceNotes, AnAddressInNoModuleOrAModuleWithoutOursFindsNothing) {
    // A local variable lies on the stack, outside the memory of any loaded module.
    int onTheStack = 0;
    EXPECT_FALSE(FindResourceNote(&onTheStack));
    // This test program has notes (its build id), none of them ours.
    EXPECT_FALSE(FindResourceNote(reinterpret_cast<const void*>(&Note)));
}

} // namespace
