/*
 * Implements the two password stores. The keyring store runs one QtKeychain job per call and
 * blocks on a local event loop until the job finishes or a five-second limit passes; the other
 * store holds nothing and reports every write as failed. Keys are lowercased host names, so
 * "Server1" and "server1" share one entry.
 */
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
    // A nested event loop lets the asynchronous job run while this call blocks; the single-shot
    // timer, parented to the loop, ends the wait after KeyringWaitMs.
    QEventLoop Loop;
    bool Finished = false;
    QObject::connect(&AJob, &QKeychain::Job::finished, &Loop, [&] {
        Finished = true;
        Loop.quit();
    });
    QTimer::singleShot(KeyringWaitMs, &Loop, &QEventLoop::quit);
    AJob.start();
    // A job that finished during start() has already set Finished, so the loop is skipped and
    // never waits for the timer.
    if (!Finished) Loop.exec();
    // A timeout counts as failure even if the job completes later.
    return Finished && AJob.error() == QKeychain::NoError;
}

QString KeyOf(const std::string& AHostName) { return QString::fromStdString(AHostName).toLower(); }

class TKeyringStore : public TPasswordStore {
public:
    std::optional<std::string> Read(const std::string& AHostName) override {
        QKeychain::ReadPasswordJob Job(KeyringService);
        // Auto-delete is off because the job lives on the stack and is destroyed at the end of the
        // scope.
        Job.setAutoDelete(false);
        Job.setKey(KeyOf(AHostName));
        if (!RunJob(Job)) return std::nullopt;
        // A job that succeeded returns its text, which may be empty.
        return Job.textData().toStdString();
    }
    bool Write(const std::string& AHostName, const std::string& APassword) override {
        QKeychain::WritePasswordJob Job(KeyringService);
        Job.setAutoDelete(false);
        Job.setKey(KeyOf(AHostName));
        Job.setTextData(QString::fromStdString(APassword));
        return RunJob(Job);
    }
    void Remove(const std::string& AHostName) override {
        QKeychain::DeletePasswordJob Job(KeyringService);
        Job.setAutoDelete(false);
        Job.setKey(KeyOf(AHostName));
        // The result is ignored; a failed or timed-out delete passes silently.
        RunJob(Job);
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
