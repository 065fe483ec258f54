#pragma once
// Windows.Storage.Streams.Buffer, which wine lacks: bytes with a capacity
// and a length, reachable through IBufferByteAccess.
#include <winrt/Windows.Storage.Streams.h>

#include <cstdint>
#include <vector>

namespace kc::standin {

winrt::Windows::Storage::Streams::IBuffer bufferOf(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> bytesOf(const winrt::Windows::Storage::Streams::IBuffer& buffer);
winrt::Windows::Foundation::IActivationFactory bufferFactory();

}  // namespace kc::standin
