// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures of the store tests: a fixed clock, a private home folder, and a
// store over a fresh folder.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <QByteArray>
#include <QString>

#include "browser/store.h"
#include "browser/storecoding.h"
#include "browser/storewriter.h"
#include "helpers.h"

namespace testing_support {

// 2024-01-01 00:00:00.5 UTC: 725760000.5 seconds after 2001-01-01.
inline brindlex::Date fixedNow() { return brindlex::StoreCoding::fromReferenceSeconds(725760000.5); }
inline brindlex::Date daysAgo(double days) {
    return fixedNow() - std::chrono::duration_cast<brindlex::Date::duration>(std::chrono::duration<double>(days * 86400));
}

// Points HOME at a fresh folder for one test (restored afterwards).
class HomeGuard {
public:
    HomeGuard() : old_(std::getenv("HOME") ? std::getenv("HOME") : "") {
        setenv("HOME", home_.path().c_str(), 1);
    }
    ~HomeGuard() { setenv("HOME", old_.c_str(), 1); }
    const TempDir& dir() const { return home_; }
    QString path() const { return QString::fromStdString(home_.path().native()); }

private:
    TempDir home_;
    std::string old_;
};

// A store over a fresh folder with a fixed clock.
struct StoreFixture {
    TempDir dir;
    std::unique_ptr<brindlex::Store> store;
    explicit StoreFixture(std::optional<QStringList> defaults = QStringList{"/fav/one"}) { open(defaults); }
    void open(std::optional<QStringList> defaults = QStringList{"/fav/one"}) {
        store.reset();
        store = std::make_unique<brindlex::Store>(dir.path(), defaults);
        store->setClock(fixedNow);
    }
    std::string file(const std::string& name) {
        store->drain();
        return readFile(dir / name);
    }
    bool exists(const std::string& name) {
        store->drain();
        return std::filesystem::exists(dir / name);
    }
    std::uint64_t writes() {
        store->drain();
        return store->writer().writesDone();
    }
};

}  // namespace testing_support
