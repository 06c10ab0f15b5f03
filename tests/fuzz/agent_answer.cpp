// An SSH agent's answer to the request for its identities.
#include "core/remote/sftp/agent.h"
#include "core/remote/sftp/host_key.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace korvel::remote::sftp;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto identities = read_identities_answer(std::string_view(reinterpret_cast<char const*>(data), size));
    for (auto const& identity : identities) {
        // A blob whose type can't be read is passed over, so the certificate check sees a type
        // only when there is one. Nothing is asserted: only a crash fails.
        if (auto type = key_type_of(identity.blob))
            (void)is_certificate_type(*type);
    }
    return 0;
}
