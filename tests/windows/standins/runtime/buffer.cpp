// C++/WinRT implements classic COM interfaces only when it sees IUnknown first.
#include <unknwn.h>

#include "buffer.h"

#include <cstring>

// The bytes behind a buffer, as Windows.Storage.Streams hands them out.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): a COM interface, released through Release
struct ByteAccess : ::IUnknown {
    // Hands out the address itself, not a copy, so the caller must not use it after the buffer
    // object is released.
    virtual HRESULT __stdcall Buffer(BYTE** value) = 0;
};
template <>
inline constexpr winrt::guid winrt::impl::guid_v<ByteAccess>{
    0x905a0fef, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};

namespace kc::standin {

namespace {

namespace streams = winrt::Windows::Storage::Streams;
using winrt::Windows::Foundation::IActivationFactory;
using winrt::Windows::Foundation::IInspectable;

// The vector gets its size once and is never resized, so a pointer from Buffer() holds for the
// object's whole life.
struct ByteBuffer : winrt::implements<ByteBuffer, streams::IBuffer, ByteAccess> {
    explicit ByteBuffer(std::uint32_t capacity) : bytes_(capacity) {}
    std::uint32_t Capacity() const { return static_cast<std::uint32_t>(bytes_.size()); }
    std::uint32_t Length() const { return length_; }
    void Length(std::uint32_t length) {
        // A full buffer is allowed: with capacity 8, length 8 passes and 9 throws, leaving the old
        // length in place.
        if (length > bytes_.size()) throw winrt::hresult_invalid_argument();
        length_ = length;
    }
    HRESULT __stdcall Buffer(BYTE** value) noexcept final {
        *value = bytes_.data();
        return 0;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t length_ = 0;
};

struct BufferFactory : winrt::implements<BufferFactory, IActivationFactory, streams::IBufferFactory> {
    IInspectable ActivateInstance() const { throw winrt::hresult_not_implemented(); }
    streams::Buffer Create(std::uint32_t capacity) const {
        // The new buffer is zero-filled and has length 0 until its user sets one.
        return winrt::make<ByteBuffer>(capacity).as<streams::Buffer>();
    }
};

}  // namespace

streams::IBuffer bufferOf(const std::vector<std::uint8_t>& bytes) {
    auto buffer = winrt::make<ByteBuffer>(static_cast<std::uint32_t>(bytes.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    // Without this the length stays 0 and bytesOf would return nothing.
    buffer.Length(static_cast<std::uint32_t>(bytes.size()));
    return buffer;
}

std::vector<std::uint8_t> bytesOf(const streams::IBuffer& buffer) {
    // A null buffer and an empty one both become an empty vector.
    if (!buffer || buffer.Length() == 0) return {};
    const std::uint8_t* data = buffer.data();
    // Copies up to the length, not the capacity: capacity 16 with length 3 gives 3 bytes.
    return {data, data + buffer.Length()};
}

IActivationFactory bufferFactory() { return winrt::make<BufferFactory>(); }

}  // namespace kc::standin
