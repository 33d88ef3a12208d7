// Small non-copyable owners for the Win32 handles and the lock.
#pragma once

#include <windows.h>

// Closes a kernel handle on scope exit; null means there is none.
class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE h = nullptr) : handle(h) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            Reset();
            handle = other.Release();
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE Get() const { return handle; }
    explicit operator bool() const { return handle != nullptr; }
    HANDLE Release()
    {
        HANDLE released = handle;
        handle = nullptr;
        return released;
    }
    void Reset()
    {
        if (handle)
            CloseHandle(handle);
        handle = nullptr;
    }

private:
    HANDLE handle;
};

// Deletes a GDI object (brush, bitmap) on scope exit.
template <typename T>
class UniqueGdiObject {
public:
    explicit UniqueGdiObject(T h = nullptr) : object(h) {}
    ~UniqueGdiObject()
    {
        if (object)
            DeleteObject(object);
    }
    UniqueGdiObject(const UniqueGdiObject&) = delete;
    UniqueGdiObject& operator=(const UniqueGdiObject&) = delete;
    T Get() const { return object; }

private:
    T object;
};

// Holds a critical section from construction to scope exit.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CRITICAL_SECTION& lock) : section(lock) { EnterCriticalSection(&section); }
    ~CriticalSectionGuard() { LeaveCriticalSection(&section); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CRITICAL_SECTION& section;
};
