#include "PasswordStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace {

constexpr const char* KeyringService = "Quorvel";
// A keyring that does not answer within this time counts as absent.
constexpr int KeyringWaitMs = 5000;

// Runs a keychain job to its end (or the time limit); true when it succeeded.
bool RunJob(QKeychain::Job& AJob) {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&AJob, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(KeyringWaitMs, &loop, &QEventLoop::quit);
    AJob.start();
    if (!finished) loop.exec();
    return finished && AJob.error() == QKeychain::NoError;
}

QString KeyOf(const std::string& AHostName) { return QString::fromStdString(AHostName).toLower(); }

class TKeyringStore : public TPasswordStore {
public:
    std::optional<std::string> Read(const std::string& AHostName) override {
        QKeychain::ReadPasswordJob job(KeyringService);
        job.setAutoDelete(false);
        job.setKey(KeyOf(AHostName));
        if (!RunJob(job)) return std::nullopt;
        return job.textData().toStdString();
    }
    bool Write(const std::string& AHostName, const std::string& APassword) override {
        QKeychain::WritePasswordJob job(KeyringService);
        job.setAutoDelete(false);
        job.setKey(KeyOf(AHostName));
        job.setTextData(QString::fromStdString(APassword));
        return RunJob(job);
    }
    void Remove(const std::string& AHostName) override {
        QKeychain::DeletePasswordJob job(KeyringService);
        job.setAutoDelete(false);
        job.setKey(KeyOf(AHostName));
        RunJob(job);
    }
};

class TNoKeyringStore : public TPasswordStore {
public:
    std::optional<std::string> Read(const std::string&) override { return std::nullopt; }
    bool Write(const std::string&, const std::string&) override { return false; }
    void Remove(const std::string&) override {}
};

}  // namespace

std::unique_ptr<TPasswordStore> CreateKeyringStore() { return std::make_unique<TKeyringStore>(); }
std::unique_ptr<TPasswordStore> CreateNoKeyringStore() { return std::make_unique<TNoKeyringStore>(); }
