#pragma once
// Switches both the C and the C++ global locale for one test, and back.

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : m_oldC(std::setlocale(LC_ALL, nullptr))
    {
        try {
            const std::locale wanted(name);
            if (std::setlocale(LC_ALL, name) == nullptr)
                return;
            m_oldCpp = std::locale::global(wanted);
            m_active = true;
        } catch (const std::runtime_error&) {
        }
    }
    ~ScopedLocale()
    {
        if (!m_active)
            return;
        std::locale::global(m_oldCpp);
        std::setlocale(LC_ALL, m_oldC.c_str());
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // False when the locale is not installed; the test should then skip.
    bool Active() const { return m_active; }

private:
    std::string m_oldC;
    std::locale m_oldCpp;
    bool m_active = false;
};

// A locale with a decimal comma and '.' as thousands separator.
constexpr const char* kCommaLocale = "de_DE.UTF-8";
constexpr const char* kCommaLocaleSkip = "locale de_DE.UTF-8 is not installed (Debian: locales-all)";
