// The fire-fighter telephone unit's FIREPHON.DB row: timers, communication class and the network
// routing over which a telephone call-in is reported (its position in ROUTING.DB order).
//
// Qt-free. The row is created with its defaults on first opening and kept even when the window is
// cancelled; the window's other changes reach the table only through Save.
#pragma once

#include <string>
#include <vector>

#include "cabinet/modules/RailModuleRows.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

struct FirePhoneSettings {
    int offHook = 10;     // minutes, 1-99
    int scroll = 3;       // seconds, 1-99
    int inactivity = 20;  // seconds, 1-99
    int hangUp = 10;      // seconds, 0-99; hidden, written back as read
    int commClass = 0;    // 0 Class A, 1 Class B
    int callInRoute = 0;  // position in the route list from 0; -1 none
};

// After the route list is reloaded: the remembered label's new position when it is still there, else 0
// when the list got shorter, else the old position.
int PickRouteIndex(const std::string& oldText, int oldIndex, int oldCount,
                   const std::vector<std::string>& now);

class FirePhoneModule {
  public:
    // Reads the unit's row; a missing row is appended with the defaults and committed at once.
    FirePhoneModule(int cabinet, int slot, db::Session& session = db::Session::Default());
    const RailModuleRow& Module() const { return module_; }
    const FirePhoneSettings& Loaded() const { return loaded_; }
    bool RowWasCreated() const { return created_; }
    // Every network routing's label, in table order.
    std::vector<std::string> CallInRoutes() const;
    // Writes the row (appending it again when it went missing); the class is 1 only for Class B.
    void Save(const FirePhoneSettings& settings);

  private:
    db::Session& session_;
    RailModuleRow module_;
    FirePhoneSettings loaded_;
    bool created_ = false;
};

}  // namespace qor::cabinet
