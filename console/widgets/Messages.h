#pragma once
// Message boxes of the console, all titled "Quorvel". A hook can take the
// boxes over (tests answer them without a modal loop).
#include <functional>
#include <string>

class QWidget;

constexpr const char* ProductName = "Quorvel";

enum class TMessageKind { Error, Info, Question };

// Returns the answer (true for OK) instead of showing the box.
using TMessageBoxHook = std::function<bool(TMessageKind AKind, const std::string& AText)>;

void ShowErrorBox(const std::string& AText);
void ShowInfoBox(const std::string& AText);
// True only when the user pressed OK.
bool AskOKCancel(const std::string& AText);

// Installs a hook (an empty one restores the boxes); returns the previous one.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook AHook);
