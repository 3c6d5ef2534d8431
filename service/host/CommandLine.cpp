#include "CommandLine.h"

#include <algorithm>
#include <cctype>

#include "CommonException.h"

namespace {

std::string Lower(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Text;
}

// The switch name without its "-" or "/" (or "--"), lower case.
std::string SwitchName(const std::string& Arg) {
    size_t Start = 0;
    if (Arg.rfind("--", 0) == 0)
        Start = 2;
    else if (!Arg.empty() && (Arg[0] == '-' || Arg[0] == '/'))
        Start = 1;
    return Lower(Arg.substr(Start));
}

uint16_t ParsePort(const std::string& Text) {
    if (Text.empty() || Text.size() > 5 || !std::all_of(Text.begin(), Text.end(), [](unsigned char C) { return std::isdigit(C); }))
        throw EConvertError("The intercom port \"" + Text + "\" is not a number from 1 to 65535");
    const long Value = std::stol(Text);
    if (Value < 1 || Value > 65535)
        throw EConvertError("The intercom port \"" + Text + "\" is not a number from 1 to 65535");
    return static_cast<uint16_t>(Value);
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& Args) {
    TCommandLine Result;
    bool SInstall = false, SUninstall = false, Install = false, Uninstall = false;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& Arg = Args[i];
        const std::string Name = SwitchName(Arg);
        const size_t Equals = Name.find('=');
        const std::string Key = Name.substr(0, Equals);
        if (Arg.rfind("--", 0) == 0 && (Key == "data-dir" || Key == "port")) {
            std::string Value;
            if (Equals != std::string::npos) {
                Value = Arg.substr(2 + Equals + 1);
            } else {
                if (i + 1 >= Args.size()) throw EConvertError("The switch " + Arg + " needs a value");
                Value = Args[++i];
            }
            if (Key == "data-dir") {
                if (Value.empty()) throw EConvertError("The switch --data-dir needs a folder");
                Result.DataFolder = Value;
            } else {
                Result.IntercomPort = ParsePort(Value);
            }
            continue;
        }
        if (Name == "sinstall")
            SInstall = true;
        else if (Name == "suninstall")
            SUninstall = true;
        else if (Name == "install")
            Install = true;
        else if (Name == "uninstall")
            Uninstall = true;
        else if (Name == "silent")
            Result.Silent = true;
        else
            throw EConvertError("Unknown argument \"" + Arg + "\"");
    }
    if (SInstall)
        Result.Action = TProgramAction::SilentInstall;
    else if (SUninstall)
        Result.Action = TProgramAction::SilentUninstall;
    else if (Install)
        Result.Action = TProgramAction::Install;
    else if (Uninstall)
        Result.Action = TProgramAction::Uninstall;
    return Result;
}
