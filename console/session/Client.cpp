#include "Client.h"

#include "Messages.h"

namespace {

// Writes one argument with the write its kind selects; false for a kind that
// has none.
bool WriteArgument(TCommandWriter& AWriter, const std::string& AName, const TArgValue& AValue) {
    return std::visit(
        [&](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                          std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t>) {
                AWriter.WriteInteger(AName, v);
            } else if constexpr (std::is_same_v<T, uint32_t>) {
                // The unsigned value travels as its 32-bit pattern, as the
                // service reads it back with ReadInteger.
                AWriter.WriteInteger(AName, static_cast<int32_t>(v));
            } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                AWriter.WriteFloat(AName, v);
            } else if constexpr (std::is_same_v<T, TCurrency>) {
                AWriter.WriteCurrency(AName, v);
            } else if constexpr (std::is_same_v<T, TArgDateTime>) {
                AWriter.WriteDateTime(AName, v.Value);
            } else if constexpr (std::is_same_v<T, bool>) {
                AWriter.WriteBool(AName, v);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                AWriter.WriteInt64(AName, v);
            } else if constexpr (std::is_same_v<T, uint64_t>) {
                AWriter.WriteInt64(AName, static_cast<int64_t>(v));
            } else if constexpr (std::is_same_v<T, std::string>) {
                AWriter.WriteString(AName, v);
            } else {
                return false;
            }
            return true;
        },
        AValue);
}

}  // namespace

void ExecCommand(TCommClient& AClient, TXMLCommand ACommand, const std::vector<std::string>& ANames,
                 const std::vector<TArgValue>& AValues) {
    if (ANames.size() != AValues.size()) throw Exception("Argument names and values do not match");
    ExecRequest(AClient, ACommand, [&](TCommandWriter& Writer) {
        for (size_t i = 0; i < ANames.size(); ++i)
            if (!WriteArgument(Writer, ANames[i], AValues[i])) ShowErrorBox("Argument of unknown type");
    });
}

void ExecRequest(TCommClient& Client, TXMLCommand Command, const TArgsWriter& WriteArgs) {
    Client.NewRequest();
    TCommandWriter& Writer = Client.Writer();
    Writer.SetCommand(Command);
    Writer.SelectRoot();
    Writer.AddArgsNode();
    if (WriteArgs) WriteArgs(Writer);
    try {
        Client.SendRequest();
    } catch (const ESilentAbort&) {
        throw;
    } catch (const std::exception& Error) {
        if (Client.OnConnectionError()) Client.OnConnectionError()(Error);
        throw;  // the handler returned: the reader holds no valid reply
    }
    Client.Reader().SelectData();
}

void ForEachItem(TCommClient& AClient, const std::function<void(TCommandReader&)>& AAction) {
    TCommandReader& reader = AClient.Reader();
    const int count = reader.ItemCount();
    for (int i = 0; i < count; ++i) {
        TXMLSavePointGuard restore(reader);
        reader.SelectNode(i);
        AAction(reader);
    }
}
