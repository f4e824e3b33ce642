#pragma once

#include "FakeClipboard.h"
#include "FakeShortcut.h"
#include "core/Program.h"

#include <memory>

// A program whose clipboard and shortcut are in the test's hands; they are handed back
// through the pointers, owned by the program.
inline std::unique_ptr<core::Program> programWithFakes(FakeClipboard*& clipboard,
                                                       FakeShortcut** shortcut = nullptr) {
    auto fakeClipboard = std::make_unique<FakeClipboard>();
    auto fakeShortcut = std::make_unique<FakeShortcut>();
    clipboard = fakeClipboard.get();
    if (shortcut != nullptr)
        *shortcut = fakeShortcut.get();
    return std::make_unique<core::Program>(core::Program::Parts{
        .shortcut = std::move(fakeShortcut), .clipboard = std::move(fakeClipboard)});
}
