// SHA-256 (FIPS 180-4), for the digests a shard's completion mark records of
// every file the shard read and wrote, which the merge computes again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace parentage {

class Sha256 {
  public:
    Sha256();
    void add(const void* data, std::size_t size);
    void add(std::string_view text) { add(text.data(), text.size()); }
    // The digest of everything added, as 64 lower-case hexadecimal digits;
    // nothing may be added afterwards.
    std::string hex();

  private:
    void block(const unsigned char* p);
    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_ = 0; // bytes added
};

// The digest of a whole text.
std::string sha256_hex(std::string_view text);

} // namespace parentage
