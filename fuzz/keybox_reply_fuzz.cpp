// The keybox client's replies to provisioning and to the query whether a
// keybox is provisioned, from the input (reply_sequence.h; the operation
// chooses the request).
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/client_reply_fuzz.h"
#include "fuzz/reply_sequence.h"
#include "simulator/host_interface/sim_keybox_client.h"
#include "telvis/getfeature.h"
#include "telvis/keybox.h"

namespace {

// The keybox the provisioning requests send: a plain file of the user's.
std::string& KeyboxPath() {
    static std::string path;
    return path;
}

void RemoveKeybox() {
    if (!KeyboxPath().empty()) std::remove(KeyboxPath().c_str());
}

bool WriteKeybox() {
    std::string path = "/tmp/keybox_reply_fuzz.XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return false;
    std::array<uint8_t, KEYBOX_FILE_SIZE> keybox{};
    for (size_t i = 0; i < keybox.size(); ++i) keybox[i] = static_cast<uint8_t>(i);
    const bool written = write(fd, keybox.data(), keybox.size()) == static_cast<ssize_t>(keybox.size());
    close(fd);
    KeyboxPath() = path;
    std::atexit(RemoveKeybox);
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    reply_sequence::QuietConsole();
    if (!WriteKeybox()) {
        std::perror("keybox file");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reply_sequence::Input input(data, size);
    client_reply_fuzz::Answer(input, sim::KeyboxClientId(),
                              [](sim::HostInterfaceDevice& device) { sim::InstallKeyboxClient(device); });
    switch (input.Operation() % 3) {
        case 0:
            ProvisionKeybox(KeyboxPath().c_str());
            break;
        case 1:
            IsKeyboxProvisioned();
            break;
        default: {
            std::array<char, TELVIS_VALUE_SIZE> value{};
            GetKeyboxProv(value.data());
            break;
        }
    }
    return 0;
}
