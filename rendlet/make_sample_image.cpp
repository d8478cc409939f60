// Writes a small full update image for the simulated machines: the two main
// partitions, a wireless-microcode partition as the bundled healthy machine
// expects it (instance 1, UPV 0x00020001) and the appended update module.
// Its version is 11.8.93.4340 unless another is given.
//
//   rendlet-make-image <output file> [major.minor.hotfix.build]
#include <array>
#include <cstdio>
#include <cstdlib>

#include "rendlet/test_image_builder.h"

namespace {

constexpr uint32_t kDataFormat = 1;  // as the bundled machines' firmware
constexpr uint32_t kMicrocodeInstance = 1;
constexpr uint32_t kMicrocodeUpv = 0x00020001;
// Enough bytes that the transfer takes several messages.
constexpr uint32_t kMainPadding = 48 * 1024;

bool ParseVersion(const char* text, std::array<uint16_t, 4>& version) {
    unsigned parts[4] = {};
    char rest = 0;
    if (std::sscanf(text, "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &rest) != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        if (parts[i] > 0xFFFF) return false;
        version[i] = static_cast<uint16_t>(parts[i]);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::array<uint16_t, 4> version{11, 8, 93, 4340};
    if (argc < 2 || argc > 3 || (argc == 3 && !ParseVersion(argv[2], version))) {
        std::fprintf(stderr, "usage: %s <output file> [major.minor.hotfix.build]\n", argv[0]);
        return 2;
    }

    test_image::PartitionContent main = test_image::Partition(test_image::Tag("GOLX"));
    main.version = version;
    main.dataFormat = kDataFormat;
    main.skuFlag = false;
    main.padding = kMainPadding;
    test_image::PartitionContent second = test_image::Partition(test_image::Tag("WIRQ"));
    second.version = version;

    test_image::FullImageContent content;
    content.listed = {main, second, test_image::Partition(test_image::Tag("BYMT"), kMicrocodeInstance, kMicrocodeUpv)};
    content.unlisted = {test_image::Partition(test_image::Tag("JARK"))};
    const test_image::FullImage image = test_image::BuildFullImage(content);

    if (!test_image::WriteFile(argv[1], image.bytes)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("Wrote %s: a %zu-byte update image, version %u.%u.%u.%u\n", argv[1], image.bytes.size(), version[0],
                version[1], version[2], version[3]);
    return 0;
}
