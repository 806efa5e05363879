#include "core/market/MarketTables.h"

#include <utility>

namespace qor::core {

namespace {

using db::Alpha;
using db::IndexDef;
using db::Logical;
using db::Long;
using db::MakeTable;
using db::Memo;
using db::Short;
using db::TableHome;

}  // namespace

void RegisterMarketTables(db::TableRegistry& registry) {
    // One row per market (edition). "Device Bit" is the market's bit in the "Market Key" masks of the
    // version and model tables; "Directory" and "File Name" place its definition file under
    // GLOBAL/MARKET/<Directory>/<CPU data version>/. The rest is read by the panel database builders and
    // the loop-device editors.
    registry.Add(TableHome::Global,
                 MakeTable("MARKET.DB",
                           {Alpha("Market Place Name", 25),
                            Short("Market Place ID"),
                            Memo("Description", 240),
                            Short("Device Bit"),
                            Long("LOID"),
                            Logical("AutoTroubleZones"),
                            Logical("Allow Soft Short"),
                            Logical("Security As Alarm"),
                            Short("AC Pwr Min"),
                            Alpha("Directory", 25),
                            Alpha("File Name", 25),
                            Alpha("Base Template", 25),
                            Alpha("Sensitivity Table", 25),
                            Alpha("DevPer Table", 25),
                            Alpha("Card Stat Table", 25),
                            Alpha("Evac Tone Table", 25),
                            Alpha("Contact State Table", 25),
                            Alpha("Plavex Type2Bin File", 25),
                            Long("R1 Time 2 Wire"),
                            Long("R2 Time 2 Wire"),
                            Long("R3 Time 2 Wire"),
                            Long("R1 Time"),
                            Long("R2 Time"),
                            Long("R3 Time"),
                            Long("Reset Time"),
                            Long("Retard Time"),
                            Long("Max Vfy Time"),
                            Long("ZA AC Check Time"),
                            Long("ZA Decode Trouble On"),
                            Long("ZA Decode Trouble Off"),
                            Long("ZA AC Check Period"),
                            Long("ZA DC Debounce Period")},
                           {"Market Place Name"}, {IndexDef{"ByMarketPlaceID", {"Market Place ID"}}}));

    // The four event queues of each market: the name the panel and the forms show, the queue's kind as
    // the panel numbers it ("CCU Index") and whether groups may be activated by its events.
    registry.Add(TableHome::Global, MakeTable("QUEUES.DB",
                                              {Short("Market Place ID"), Short("Queue"), Alpha("Name", 25),
                                               Short("CCU Index"), Logical("Valid Activation Event")},
                                              {"Market Place ID", "Queue"}));
}

}  // namespace qor::core
