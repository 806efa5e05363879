// The access-controller and dialer databases as builders of the conversion run.
#pragma once

#include "paneldb/access/AccessFiles.h"
#include "paneldb/access/KeypadDisplayDatabase.h"
#include "paneldb/run/ItemBuilders.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

// KEL.BIN of the item's module.
class TKelBuilder final : public IItemBuilder {
  public:
    explicit TKelBuilder(BuildClock clock = {}, db::Session& session = db::Session::Default())
        : clock_(std::move(clock)), session_(session) {}
    void Build(TBuildCall& call) override;

  private:
    BuildClock clock_;
    db::Session& session_;
};

// The card-reader files of the item's module, one step reported per file.
class TCardReaderBuilder final : public IItemBuilder {
  public:
    explicit TCardReaderBuilder(BuildClock clock = {}, db::Session& session = db::Session::Default())
        : clock_(std::move(clock)), session_(session) {}
    void Build(TBuildCall& call) override;

  private:
    BuildClock clock_;
    db::Session& session_;
};

// The keypad-display files of the item's module, one step reported per file; the run's first keypad
// build makes the shared KUI.bin anew.
class TKeypadDisplayBuilder final : public IItemBuilder {
  public:
    // `options` without a progress callback: the run's item gauge is stepped while KUI.bin is built.
    explicit TKeypadDisplayBuilder(TKeypadDisplayDatabases::Options options = {},
                                   db::Session& session = db::Session::Default())
        : options_(std::move(options)), session_(session) {}
    void Build(TBuildCall& call) override;

  private:
    TKeypadDisplayDatabases::Options options_;
    db::Session& session_;
};

// The six files of the item's dialer module, one step reported per module.
class TDialerBuilder final : public IItemBuilder {
  public:
    explicit TDialerBuilder(BuildClock clock = {}, db::Session& session = db::Session::Default())
        : clock_(std::move(clock)), session_(session) {}
    void Build(TBuildCall& call) override;

  private:
    BuildClock clock_;
    db::Session& session_;
};

}  // namespace qor::paneldb
