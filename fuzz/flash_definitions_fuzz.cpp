// The flash device definition files: the text parts file and the binary
// known-VSCC file `kozdata.bin`, loaded from a file as the loader does (its
// kind chosen by the file's name) or handed straight to the cleaning and
// table-building steps, then every look-up the tables serve. The first byte
// chooses: bit 0 the binary file, bit 1 the step on the buffer instead of
// the file; the rest is the file.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "simulator/sim_machine.h"
#include "telvis/spi_flash_utils.h"
#include "telvis/spi_flash_utils_files.h"

namespace {

// A folder of this process's own that holds the file under both names.
class DefinitionFiles {
public:
    DefinitionFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "flash_definitions_fuzz.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        parts_ = (folder_ / "Kozlist.txt").string();
        binary_ = (folder_ / KNOWN_VSCC_FILE_NAME).string();
    }
    ~DefinitionFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    DefinitionFiles(const DefinitionFiles&) = delete;
    DefinitionFiles& operator=(const DefinitionFiles&) = delete;

    const char* Write(bool binary, std::span<const uint8_t> bytes) const {
        const std::string& path = binary ? binary_ : parts_;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) std::abort();
        const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (std::fclose(file) != 0 || !written) std::abort();
        return path.c_str();
    }

private:
    std::filesystem::path folder_;
    std::string parts_;
    std::string binary_;
};

// Asks after each record's identifier as device identification would, with
// its own VSCC value and with another.
void LookUp(const _SPI_FLASH_DEVICE* table, uint32_t count) {
    if (table == nullptr) return;
    std::array<uint32_t, KNOWN_VSCC_MAX_MATCHES> values{};
    for (const _SPI_FLASH_DEVICE& record : std::span(table, std::min<uint32_t>(count, 8))) {
        uint32_t out = 0;
        CheckDeviceVsccValById(record.id, static_cast<uint16_t>(record.vscc), &out);
        CheckDeviceVsccValById(record.id, static_cast<uint16_t>(~record.vscc), &out);
        uint32_t found = 0;
        LookupVsccValTableById(static_cast<uint8_t>(record.id >> 16), static_cast<uint8_t>(record.id),
                               static_cast<uint8_t>(record.id >> 8), values.data(), 3, &found);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const DefinitionFiles files;
    if (size < 1) return 0;
    const bool binary = (data[0] & 1) != 0;
    const bool straight = (data[0] & 2) != 0;
    const std::span<const uint8_t> file(data + 1, size - 1);

    sim::Reset();
    spi_flash_utils_testing::ResetState();
    spi_flash_utils_files_testing::ResetState();

    if (!straight) {
        SpiLoadDevicesFile(files.Write(binary, file));
    } else if (binary) {
        CreateKnownVsccCheckTable(file.data(), static_cast<uint32_t>(file.size()));
    } else {
        // The loader's own buffer has room for a "," at each line's end; this one only for the text.
        std::vector<char> text(file.begin(), file.end());
        PreProcessFileBuffer(text.data(), static_cast<int>(text.size()));
    }

    LookUp(g_pSupportedDevices, g_NumSupportedDevices);
    LookUp(g_pHistoricalDevices, g_NumHistoricalDevices);
    std::array<char, KNOWN_VSCC_CREATION_TEXT_SIZE> created{};
    GetKnownVsccTableCreateTime(created.data(), static_cast<uint32_t>(created.size()));
    GetKnownVsccTableCreateTime(created.data(), 8);
    SpiRelease();
    UninitializeVsccCheck();
    spi_flash_utils_files_testing::ResetState();
    return 0;
}
