// When a cabinet is deleted, its voice messages leave with it (SoundMessageRowWriter::RemoveCabinetRows), and
// the messages of every cabinet above it take the next lower number.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::audio {

// SOUNDMSG.DB: the rows of the cabinets above `cabinet` move down by one, and each keeps the name of its
// recording. The caller has already removed the rows of `cabinet`. Joins the session's running
// transaction. Returns the number of rows moved.
std::int64_t RenumberCabinetSoundMessages(std::string_view databaseName, int cabinet,
                                          db::Session& session = db::Session::Default());

}  // namespace qor::audio
