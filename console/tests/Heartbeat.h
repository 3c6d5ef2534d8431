#pragma once
// A timer on the interface thread and the longest time between two of its
// beats: how long the interface stood still. Shared by the session's tests
// and the console's heartbeat bench.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace guitest {

class THeartbeat {
public:
    THeartbeat() {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Beat(); });
        FClock.start();
        FTimer.start();
    }
    qint64 LongestGapMs() {
        Beat();
        return FLongest;
    }

private:
    void Beat() {
        const qint64 Now = FClock.elapsed();
        FLongest = std::max(FLongest, Now - FLast);
        FLast = Now;
    }
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
};

}  // namespace guitest
