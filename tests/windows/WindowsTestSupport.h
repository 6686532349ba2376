// Helpers for the tests that run on the system's own Windows components.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <functional>
#include <thread>

// Wine stands in for Windows in CI; some of its Media Foundation entry points
// are stubs that end the process, so the tests that need them skip there.
inline bool RunningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

enum class Apartment { None, SingleThreaded, MultiThreaded };

// Runs body on a new thread that has joined COM as asked (and leaves it after).
inline void OnThreadWith(Apartment apartment, const std::function<void()>& body)
{
    std::thread thread([&] {
        HRESULT joined = S_FALSE;
        if (apartment == Apartment::SingleThreaded)
            joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (apartment == Apartment::MultiThreaded)
            joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        body();
        if (apartment != Apartment::None && SUCCEEDED(joined)) CoUninitialize();
    });
    thread.join();
}
