#pragma once
// Move-only owners for Windows handles. Each owner closes its handle exactly
// once; failure paths never close anything by hand. Owners whose API header
// is heavy or clashes with others live beside their only users: WinHTTP in
// net/http_request.h, GDI+ in gfx/gdiplus_owners.h.

#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>

#include <utility>

namespace varnholt {

// Traits: `using Type = ...; static Type Invalid(); static void Close(Type);`
template <typename Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;

    UniqueResource() noexcept = default;
    explicit UniqueResource(Type value) noexcept : value_(value) {}
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    Type get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::Invalid(); }
    Type release() noexcept { return std::exchange(value_, Traits::Invalid()); }
    void reset(Type value = Traits::Invalid()) noexcept {
        Type old = std::exchange(value_, value);
        if (old != Traits::Invalid()) Traits::Close(old);
    }
    // For APIs that fill a handle through a pointer.
    Type* put() noexcept {
        reset();
        return &value_;
    }

private:
    Type value_ = Traits::Invalid();
};

struct HandleTraits {  // null sentinel: threads, processes, mutexes, events
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::CloseHandle(h); }
};
struct FileTraits {  // INVALID_HANDLE_VALUE sentinel: CreateFileW
    using Type = HANDLE;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) { ::CloseHandle(h); }
};
struct RegKeyTraits {
    using Type = HKEY;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::RegCloseKey(h); }
};
struct GdiObjectTraits {
    using Type = HGDIOBJ;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::DeleteObject(h); }
};
struct MemoryDcTraits {
    using Type = HDC;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::DeleteDC(h); }
};
struct BcryptHashTraits {
    using Type = BCRYPT_HASH_HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::BCryptDestroyHash(h); }
};
struct BcryptAlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::BCryptCloseAlgorithmProvider(h, 0); }
};
struct LocalMemoryTraits {
    using Type = HLOCAL;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::LocalFree(h); }
};
struct GlobalMemoryTraits {
    using Type = HGLOBAL;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::GlobalFree(h); }
};
struct FindTraits {  // INVALID_HANDLE_VALUE sentinel: FindFirstFileW
    using Type = HANDLE;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) { ::FindClose(h); }
};
struct LibraryTraits {  // LoadLibraryExW
    using Type = HMODULE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::FreeLibrary(h); }
};
struct StreamTraits {  // a COM stream reference, released once
    using Type = IStream*;
    static Type Invalid() { return nullptr; }
    static void Close(Type s) { s->Release(); }
};

using unique_handle = UniqueResource<HandleTraits>;
using unique_hfile = UniqueResource<FileTraits>;
using unique_hkey = UniqueResource<RegKeyTraits>;
using unique_hgdiobj = UniqueResource<GdiObjectTraits>;
using unique_hdc = UniqueResource<MemoryDcTraits>;
using unique_bcrypt_hash = UniqueResource<BcryptHashTraits>;
using unique_bcrypt_algorithm = UniqueResource<BcryptAlgorithmTraits>;
using unique_hlocal = UniqueResource<LocalMemoryTraits>;
using unique_hglobal = UniqueResource<GlobalMemoryTraits>;
using unique_hfind = UniqueResource<FindTraits>;
using unique_stream = UniqueResource<StreamTraits>;
using unique_hmodule = UniqueResource<LibraryTraits>;

// Selects an object into a device context and restores the previous one.
class unique_select_object {
public:
    unique_select_object(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(::SelectObject(dc, object)) {}
    unique_select_object(const unique_select_object&) = delete;
    unique_select_object& operator=(const unique_select_object&) = delete;
    ~unique_select_object() {
        if (old_) ::SelectObject(dc_, old_);
    }

private:
    HDC dc_;
    HGDIOBJ old_;
};

// Window DC from GetDC, released with ReleaseDC.
class unique_hdc_window {
public:
    explicit unique_hdc_window(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
    unique_hdc_window(const unique_hdc_window&) = delete;
    unique_hdc_window& operator=(const unique_hdc_window&) = delete;
    ~unique_hdc_window() {
        if (dc_) ::ReleaseDC(window_, dc_);
    }
    HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// Paint DC from BeginPaint, ended with EndPaint; a failed BeginPaint leaves
// it empty, and nothing ends what never began.
class unique_hdc_paint {
public:
    explicit unique_hdc_paint(HWND window) noexcept : window_(window), dc_(::BeginPaint(window, &paint_)) {}
    unique_hdc_paint(const unique_hdc_paint&) = delete;
    unique_hdc_paint& operator=(const unique_hdc_paint&) = delete;
    ~unique_hdc_paint() {
        if (dc_) ::EndPaint(window_, &paint_);
    }
    HDC get() const noexcept { return dc_; }
    const PAINTSTRUCT& paint() const noexcept { return paint_; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// COM on this thread for the owner's lifetime; a failed initialisation is not
// fatal (the thread may already run another apartment model) and is not undone.
class ComScope {
public:
    ComScope() noexcept
        : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (initialised_) ::CoUninitialize();
    }

private:
    bool initialised_;
};

// Text that a COM call allocated with CoTaskMemAlloc.
class CoTaskText {
public:
    CoTaskText() = default;
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    ~CoTaskText() { ::CoTaskMemFree(text_); }
    PWSTR* put() noexcept { return &text_; }
    const wchar_t* get() const noexcept { return text_; }

private:
    PWSTR text_ = nullptr;
};

// A critical section that lives as long as its owner; entered through CsLock.
class CriticalSection {
public:
    CriticalSection() noexcept { ::InitializeCriticalSection(&section_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { ::DeleteCriticalSection(&section_); }
    void Enter() noexcept { ::EnterCriticalSection(&section_); }
    void Leave() noexcept { ::LeaveCriticalSection(&section_); }
    CRITICAL_SECTION* native() noexcept { return &section_; }

private:
    CRITICAL_SECTION section_;
};

// Waits on a condition guarded by a CriticalSection that the waiter holds.
class ConditionVariable {
public:
    ConditionVariable() noexcept { ::InitializeConditionVariable(&variable_); }
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;
    // Releases `section` while waiting; false when `milliseconds` passed first.
    bool Wait(CriticalSection& section, DWORD milliseconds = INFINITE) noexcept {
        return ::SleepConditionVariableCS(&variable_, section.native(), milliseconds) != 0;
    }
    void WakeAll() noexcept { ::WakeAllConditionVariable(&variable_); }

private:
    CONDITION_VARIABLE variable_;
};

class CsLock {
public:
    explicit CsLock(CriticalSection& section) noexcept : section_(section) { section_.Enter(); }
    CsLock(const CsLock&) = delete;
    CsLock& operator=(const CsLock&) = delete;
    ~CsLock() { section_.Leave(); }

private:
    CriticalSection& section_;
};

}  // namespace varnholt
