// With VARNHOLT_HIGH_ADDRESSES set, a test program takes every free address
// below 2 GiB before its tests run, so that what they allocate afterwards
// (heap blocks, objects, thread stacks) lies above: code that keeps an
// address in a signed 32-bit integer, or compares addresses as one, goes
// wrong there. The launcher is large-address-aware, so on a 64-bit Windows
// its memory may lie there too. Linked into every test program, which is
// large-address-aware for this; without the variable it does nothing.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr ULONG_PTR kTwoGiB = 0x80000000u;

bool IsHigh(const void* address) { return reinterpret_cast<ULONG_PTR>(address) >= kTwoGiB; }

// Reserves, never to be released, every free range below 2 GiB that is at
// least an allocation unit (64 KiB) long.
void ReserveLowAddresses() {
    for (SIZE_T size = SIZE_T{1} << 30; size >= 64 * 1024;) {
        void* block = ::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
        if (block && !IsHigh(block)) continue;
        if (block) ::VirtualFree(block, 0, MEM_RELEASE);
        size /= 2;
    }
}

// The heaps keep free room in the ranges they already hold: that room is
// taken too, down to small blocks, and kept.
void UseUpLowHeapRoom() {
    for (SIZE_T size : {SIZE_T{65536}, SIZE_T{4096}, SIZE_T{256}, SIZE_T{16}}) {
        for (;;) {
            void* block = std::malloc(size);
            if (!block || IsHigh(block)) {
                std::free(block);
                break;
            }
        }
        for (;;) {
            void* block = ::HeapAlloc(::GetProcessHeap(), 0, size);
            if (!block || IsHigh(block)) {
                if (block) ::HeapFree(::GetProcessHeap(), 0, block);
                break;
            }
        }
    }
}

class HighAddresses : public ::testing::Environment {
public:
    void SetUp() override {
        MEMORYSTATUSEX memory{sizeof memory};
        ASSERT_TRUE(::GlobalMemoryStatusEx(&memory));
        ASSERT_GT(memory.ullTotalVirtual, ULONGLONG{kTwoGiB})
            << "VARNHOLT_HIGH_ADDRESSES needs a large-address-aware program on a 64-bit system";
        ReserveLowAddresses();
        UseUpLowHeapRoom();
        const auto object = std::make_unique<char[]>(16);
        const auto block = std::make_unique<char[]>(1 << 20);
        ASSERT_TRUE(IsHigh(object.get()) && IsHigh(block.get()))
            << "new still allocates below 2 GiB: " << static_cast<const void*>(object.get()) << ", "
            << static_cast<const void*>(block.get());
        std::printf("VARNHOLT_HIGH_ADDRESSES: new memory lies above 2 GiB (%p, %p)\n",
                    static_cast<const void*>(object.get()), static_cast<const void*>(block.get()));
    }
};

const bool registered = std::getenv("VARNHOLT_HIGH_ADDRESSES") != nullptr &&
                        ::testing::AddGlobalTestEnvironment(new HighAddresses) != nullptr;

}  // namespace
