// The service's settings: loaded from and saved to the CONFIG table in one
// transaction each, always all thirteen keys in the same order.
#include "Settings.h"
#include "Database.h"
#include "ProcessObjects.h"
#include "Service.h"

namespace {

// Holds the lock, the transaction and the statement of one settings batch;
// anything left open when an exception passes is freed and rolled back.
class TConfigBatch {
public:
    explicit TConfigBatch(TCoreDB& DB, bool Writer) : FDB(DB) {
        FDB.Lock();
        try {
            FDB.BeginTrans();
            FInTransaction = true;
            if (Writer)
                FDB.OpenConfigWriter();
            else
                FDB.OpenConfigReader();
            FStatementOpen = true;
        } catch (...) {
            Release();
            throw;
        }
    }
    ~TConfigBatch() { Release(); }
    TConfigBatch(const TConfigBatch&) = delete;
    TConfigBatch& operator=(const TConfigBatch&) = delete;

    void Commit() {
        FStatementOpen = false;
        FDB.CloseConfig();
        FDB.CommitTrans();
        FInTransaction = false;
    }

private:
    void Release() noexcept {
        if (FStatementOpen) {
            FStatementOpen = false;
            try {
                FDB.CloseConfig();
            } catch (...) {
            }
        }
        if (FInTransaction) {
            FInTransaction = false;
            try {
                FDB.RollbackTrans();
            } catch (...) {
            }
        }
        if (FLocked) {
            FLocked = false;
            FDB.Unlock();
        }
    }

    TCoreDB& FDB;
    bool FLocked = true;
    bool FInTransaction = false;
    bool FStatementOpen = false;
};

}  // namespace

void TQuorvelService::LoadSettings() {
    TCoreDB& DB = ServiceDatabase();
    TConfigBatch Batch(DB, false);
    IntercomPort = static_cast<uint16_t>(DB.ReadConfig(ConfigKeys::IntercomPort, TConfigValue::Word(DefaultIntercomPort)).IntValue);
    Config->SetAccessPassword(DB.ReadConfig(ConfigKeys::AccessPassword, TConfigValue::String("")).Text);
    Config->PauseQueuedJobs = DB.ReadConfig(ConfigKeys::PauseQueuedJobs, TConfigValue::Boolean(false)).BoolValue;
    Config->DisplayUnfinishedJobs = DB.ReadConfig(ConfigKeys::DisplayUnfinishedJobs, TConfigValue::Boolean(false)).BoolValue;
    Config->IncludePrintersNoJobs = DB.ReadConfig(ConfigKeys::IncludePrintersNoJobs, TConfigValue::Boolean(false)).BoolValue;
    Config->ViewSizeFormat = static_cast<TViewSizeFormat>(
        static_cast<uint8_t>(DB.ReadConfig(ConfigKeys::ViewSizeFormat, TConfigValue::Byte(sfSizeMm)).IntValue));
    TSmtpParams Smtp;
    Smtp.SmtpServer = DB.ReadConfig(ConfigKeys::SmtpServer, TConfigValue::String("")).Text;
    Smtp.SmtpFromName = DB.ReadConfig(ConfigKeys::SmtpFromName, TConfigValue::String("")).Text;
    Smtp.SmtpFromAddr = DB.ReadConfig(ConfigKeys::SmtpFromAddr, TConfigValue::String("")).Text;
    Smtp.SmtpAuthType = static_cast<TSmtpAuthType>(
        static_cast<uint8_t>(DB.ReadConfig(ConfigKeys::SmtpAuthType, TConfigValue::Byte(atAuthNone)).IntValue));
    Smtp.SmtpConnType = static_cast<TSmtpConnType>(
        static_cast<uint8_t>(DB.ReadConfig(ConfigKeys::SmtpConnType, TConfigValue::Byte(scRegular)).IntValue));
    Smtp.SmtpUserName = DB.ReadConfig(ConfigKeys::SmtpUserName, TConfigValue::String("")).Text;
    Smtp.SmtpPassword = DB.ReadConfig(ConfigKeys::SmtpPassword, TConfigValue::String("")).Text;
    Config->SetSmtpParams(Smtp);
    Batch.Commit();
}

void TQuorvelService::SaveSettings() {
    TCoreDB& DB = ServiceDatabase();
    TConfigBatch Batch(DB, true);
    DB.WriteConfig(ConfigKeys::IntercomPort, TConfigValue::Word(IntercomPort));
    DB.WriteConfig(ConfigKeys::AccessPassword, TConfigValue::String(Config->GetAccessPassword()));
    DB.WriteConfig(ConfigKeys::PauseQueuedJobs, TConfigValue::Boolean(Config->PauseQueuedJobs));
    DB.WriteConfig(ConfigKeys::DisplayUnfinishedJobs, TConfigValue::Boolean(Config->DisplayUnfinishedJobs));
    DB.WriteConfig(ConfigKeys::IncludePrintersNoJobs, TConfigValue::Boolean(Config->IncludePrintersNoJobs));
    DB.WriteConfig(ConfigKeys::ViewSizeFormat, TConfigValue::Byte(Config->ViewSizeFormat.load()));
    const TSmtpParams Smtp = Config->GetSmtpParams();
    DB.WriteConfig(ConfigKeys::SmtpServer, TConfigValue::String(Smtp.SmtpServer));
    DB.WriteConfig(ConfigKeys::SmtpFromName, TConfigValue::String(Smtp.SmtpFromName));
    DB.WriteConfig(ConfigKeys::SmtpFromAddr, TConfigValue::String(Smtp.SmtpFromAddr));
    DB.WriteConfig(ConfigKeys::SmtpAuthType, TConfigValue::Byte(Smtp.SmtpAuthType));
    DB.WriteConfig(ConfigKeys::SmtpConnType, TConfigValue::Byte(Smtp.SmtpConnType));
    DB.WriteConfig(ConfigKeys::SmtpUserName, TConfigValue::String(Smtp.SmtpUserName));
    DB.WriteConfig(ConfigKeys::SmtpPassword, TConfigValue::String(Smtp.SmtpPassword));
    Batch.Commit();
}

void SaveIntercomPort(TCoreDB& DB, uint16_t Port) {
    TConfigBatch Batch(DB, true);
    DB.WriteConfig(ConfigKeys::IntercomPort, TConfigValue::Word(Port));
    Batch.Commit();
}
