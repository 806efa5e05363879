// The allocation summary (its join, filters, sorting and greyed cells, with the dialers' translation
// rows) and the allocation reports' models.
#include <gtest/gtest.h>

#include <algorithm>

#include "DialogsFixture.h"
#include "resources/AllocationReports.h"
#include "resources/AllocationSummary.h"

namespace qor::resources::test {

namespace {

// Sets up the six rows the tests count on: five doors, and one dialer row that comes from the
// translation table instead of a door. Acme (1) has Door A, the muster door and the dialer, Beta
// (2) the shared door and the keypad, Cora (3) Door B.
struct SummaryTest : DialogsFixture {
    void SetUp() override {
        StartAllocation();
        Door(1, kReaderA, kVyro, 100, 5, true);
        Door(2, kShared, kVyro, 200, 6);
        Door(1, kMusterDoor, kVyro, 300, 7);
        Door(2, kKeypadA, kKeypad, 40, 0, false, false, 64003);
        Door(3, kReaderXm, kVyroXm, 500, 9, false, false, 32002);
        // Acme's dialer building with one account partition and its translation space.
        Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (1, 96001, 'Dialer One', 'Acme at Dialer One')");
        Ulo("INSERT INTO \"ULO_BUILDING_PARTITION.DB\" VALUES (1, 96001, 96001, 'Acct 1', '')");
        Ulo("INSERT INTO \"ULO_MC_TRANSLATION.DB\" VALUES (1, 96001, 96001, 20, 1, 1500)");
        Ulo("INSERT INTO \"ULO_PARTITION.DB\" (PARTITION_LABEL_STR, PARTITION_INDEX_NO) VALUES ('Own "
            "keypad', 64003), "
            "('Own XM', 32002)");
        // Beta and Cora each get a partition in building 1 with the index their own door carries,
        // 64003 and 32002. The grouped report prints the ULO_PARTITION labels for these, such as
        // 'Own keypad', not the 'Own' stored here.
        for (std::int64_t c : {2, 3})
            Ulo("INSERT INTO \"ULO_BUILDING_PARTITION.DB\" VALUES (?, 1, ?, 'Own', '')",
                {c, std::int64_t{c == 2 ? 64003 : 32002}});
    }
    // Labels are returned in row order, so comparing the list checks sorting as well as content.
    static std::vector<std::string> Devices(const TSummaryLogic& s) {
        std::vector<std::string> d;
        for (const SummaryRow& r : s.Rows) d.push_back(r.deviceLabel);
        return d;
    }
};

TEST_F(SummaryTest, EveryDoorAndTranslationRowJoinedWithItsLabels) {
    // Both tables are read before the summary exists, so the comparison at the end would reveal
    // any row the join had left in them.
    const auto doors = AllDoors();
    const auto devices = UloRows("SELECT * FROM \"ULO_KEL_DEVICE.DB\" ORDER BY DOV_SEQ_NO, DEV_INDEX_NO");
    TSummaryLogic summary(*dm);
    summary.FormCreate();
    EXPECT_EQ(summary.DeviceTypes,
              (std::vector<std::string>{"All", "VYRO", "VYRO - XM", "PLAVEX", "PARLON"}));
    EXPECT_EQ(summary.Companies, (std::vector<std::string>{"All", "Acme", "Beta", "Cora"}));
    EXPECT_EQ(summary.SummaryFilter, "");
    // Rows come grouped by company, 1, 1, 1, 2, 2, 3, with the dialer merged in among Acme's
    // doors; the index 2 used below relies on this order.
    EXPECT_EQ(Devices(summary), (std::vector<std::string>{"Door A", "Muster door", "Dialer One",
                                                          "Shared door", "Keypad 1", "Door B"}));
    const SummaryRow& dialer = summary.Rows[2];
    EXPECT_EQ(dialer.devType, 83);
    EXPECT_EQ(dialer.cardholders, db::Value(std::int64_t{1500}));
    EXPECT_EQ(dialer.dovSeqNo, 6001);
    EXPECT_EQ(dialer.typeText, "Parlon");
    // The translation rows never enter the door or device tables.
    EXPECT_EQ(AllDoors(), doors);
    EXPECT_EQ(UloRows("SELECT * FROM \"ULO_KEL_DEVICE.DB\" ORDER BY DOV_SEQ_NO, DEV_INDEX_NO"), devices);
}

TEST_F(SummaryTest, FiltersAreTextsOfIndexesAndEmptyResultsResetTheLists) {
    TSummaryLogic summary(*dm);
    summary.FormCreate();
    struct Case {
        std::string company, building, partition, type;
        std::string filter;
        std::vector<std::string> devices;
    };
    // Choices are made by label but the filter text carries indexes: "Beta" with "VYRO" becomes
    // company 2 and type 4, joined by AND. "All" adds no condition, and neither does a label that
    // matches no company, so "Gone company" with "PLAVEX" filters by type 6 alone.
    const Case cases[] = {
        {"Beta", "All", "All", "VYRO", "COMPANY_INDEX_NO = 2 AND DEV_TYPE_CD = 4", {"Shared door"}},
        {"All",
         "Main",
         "Lobby",
         "All",
         "BUILDING_INDEX_NO = 1 AND PARTITION_INDEX_NO = 1",
         {"Door A", "Muster door", "Shared door"}},
        {"All", "All", "All", "PARLON", "DEV_TYPE_CD = 83", {"Dialer One"}},
        {"Gone company", "All", "All", "PLAVEX", "DEV_TYPE_CD = 6", {"Keypad 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // All four choices are set in each round, so nothing carries over from the case before.
        summary.Company = c.company;
        summary.Building = c.building;
        summary.Partition = c.partition;
        summary.DeviceType = c.type;
        EXPECT_TRUE(summary.FilterChanged());
        EXPECT_EQ(summary.SummaryFilter, c.filter);
        EXPECT_EQ(Devices(summary), c.devices);
    }
    // Cora's single door is of the XM type, so asking for plain VYRO matches nothing. Building and
    // partition are still "All" from the last case.
    summary.Company = "Cora";
    summary.DeviceType = "VYRO";
    // The message is announced before the call that shows it, and VerifyDone at the end confirms
    // that it came.
    prompt.ExpectMessage("Filter returned no records.");
    EXPECT_FALSE(summary.FilterChanged());
    // The failed filter puts the choices back to "All" and reloads the rows, so all six are there
    // again instead of an empty grid.
    EXPECT_EQ(summary.Company, "All");
    EXPECT_EQ(summary.DeviceType, "All");
    EXPECT_EQ(summary.Rows.size(), 6u);
    prompt.VerifyDone();
}

TEST_F(SummaryTest, TitleClicksSortAscendingDescendingAscending) {
    TSummaryLogic summary(*dm);
    summary.FormCreate();
    auto ascending = [&] {
        std::vector<std::int64_t> c;
        for (const SummaryRow& r : summary.Rows) c.push_back(r.company);
        return std::is_sorted(c.begin(), c.end());
    };
    // Walking backwards and finding ascending order means descending order forwards. A column of
    // equal values would pass that too, so the first and last companies must also differ.
    auto descending = [&] {
        std::vector<std::int64_t> c;
        for (const SummaryRow& r : summary.Rows) c.push_back(r.company);
        return std::is_sorted(c.rbegin(), c.rend()) && c.front() != c.back();
    };
    EXPECT_EQ(summary.TitleImage(SummaryColumn::Company), 37);
    // The first click sorts ascending with state 1, the second turns the same column to descending
    // with state 5, and the third returns to 1.
    summary.TitleClick(SummaryColumn::Company);
    EXPECT_EQ(summary.SortState, 1);
    EXPECT_TRUE(ascending());
    summary.TitleClick(SummaryColumn::Company);
    EXPECT_EQ(summary.SortState, 5);
    EXPECT_EQ(summary.TitleImage(SummaryColumn::Company), 38);
    EXPECT_EQ(summary.TitleImage(SummaryColumn::Building), 36);
    EXPECT_TRUE(descending());
    summary.TitleClick(SummaryColumn::Company);
    EXPECT_EQ(summary.SortState, 1);
    EXPECT_TRUE(ascending());
    // Cardholders is not a sorting column: the click leaves the company sort and its state 1
    // untouched.
    summary.TitleClick(SummaryColumn::Cardholders);
    EXPECT_EQ(summary.SortState, 1);
    EXPECT_EQ(summary.TitleImage(SummaryColumn::Device), -1);
    // Moving to another column starts ascending, although Company had been toggled before. The
    // lowest type code, 4 for VYRO, comes first and the dialer's 83 last.
    summary.TitleClick(SummaryColumn::Type);
    EXPECT_EQ(summary.SortState, 4);
    EXPECT_EQ(summary.Rows.front().devType, kVyro);
    EXPECT_EQ(summary.Rows.back().devType, 83);
}

TEST_F(SummaryTest, CellsWithoutMeaningAreGreyed) {
    TSummaryLogic summary(*dm);
    summary.FormCreate();
    // Finds the grid row by device label, so the checks do not depend on sort order; the labels
    // are unique in this data.
    auto row = [&](const std::string& device) {
        for (std::size_t i = 0; i < summary.Rows.size(); ++i)
            if (summary.Rows[i].deviceLabel == device) return static_cast<int>(i);
        return -1;
    };
    using C = SummaryColumn;
    for (C c : {C::Cardholders, C::Schedules, C::Holidays, C::Access})
        EXPECT_TRUE(summary.Greyed(row("Muster door"), c));
    EXPECT_FALSE(summary.Greyed(row("Muster door"), C::Partition));
    // The keypad and the dialer lose these three cells, while an ordinary reader such as Door A
    // keeps them.
    for (C c : {C::Schedules, C::Holidays, C::Access}) {
        EXPECT_TRUE(summary.Greyed(row("Keypad 1"), c));
        EXPECT_TRUE(summary.Greyed(row("Dialer One"), c));
        EXPECT_FALSE(summary.Greyed(row("Door A"), c));
    }
    // Unlike the muster door, the keypad still has a meaningful cardholder count, 40 in this data.
    EXPECT_FALSE(summary.Greyed(row("Keypad 1"), C::Cardholders));
    // Doors on their own partitions, 64003 and 32002, have the partition cell greyed, while Door A
    // in the shared Lobby does not. Greying does not blank the label, which the report still
    // prints.
    EXPECT_TRUE(summary.Greyed(row("Keypad 1"), C::Partition));
    EXPECT_TRUE(summary.Greyed(row("Door B"), C::Partition));
    EXPECT_FALSE(summary.Greyed(row("Door A"), C::Partition));
}

// The companies are named as the allocation keeps them: renamed in its own window, the report prints the
// new names the grid shows, not those the main program's table still has.
TEST_F(SummaryTest, TheGroupedReportTurnsIndexesIntoLabels) {
    // The project table keeps the old names on purpose. If the report read its labels from there,
    // the groups would show "Acme" and "Beta" instead of the renamed ones.
    Work("INSERT INTO \"TAV_COMPANY.DB\" VALUES (1, 'Acme', ''), (2, 'Beta', ''), (3, 'Cora', '')");
    for (const auto& [index, name] : {std::pair<std::int64_t, const char*>{1, "Acme Ltd"}, {2, "Beta plc"}})
        Ulo("UPDATE \"ULO_COMPANY.DB\" SET COMPANY_LABEL_STR = ? WHERE COMPANY_INDEX_NO = ?",
            {std::string(name), index});
    TSummaryLogic summary(*dm);
    summary.FormCreate();
    const core::BandedReport report = summary.Report();
    EXPECT_FALSE(report.printWhenEmpty);
    std::vector<std::vector<std::string>> details;
    std::vector<std::string> groups;
    // The report is one flat list of lines, so headings and details are separated by kind; a group
    // line carries the company name in its first cell.
    for (const core::ReportLine& l : report.lines) {
        if (l.kind == core::ReportLineKind::Detail) details.push_back(l.cells);
        if (l.kind == core::ReportLineKind::Group) groups.push_back(l.cells[0]);
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"Acme Ltd", "Beta plc", "Cora"}));
    for (const SummaryRow& row : summary.Rows)
        if (row.company == 1) {
            EXPECT_EQ(row.companyLabel, "Acme Ltd");
        }
    using V = std::vector<std::string>;
    // The company appears only in the group line, so details start with the building. Cells greyed
    // for the muster door, the keypad and the dialer print as empty text, not as zero.
    EXPECT_EQ(details, (std::vector<V>{
                           V{"Main", "Lobby", "Door A", "100", "5", "5", "5"},
                           V{"Main", "Lobby", "Muster door", "", "", "", ""},
                           V{"", "", "Dialer One", "1500", "", "", ""},
                           V{"Main", "Lobby", "Shared door", "200", "6", "6", "6"},
                           V{"Main", "Own keypad", "Keypad 1", "40", "", "", ""},
                           V{"Main", "Own XM", "Door B", "500", "9", "9", "9"},
                       }));
    // Filtered to nothing, the report prints no page.
    summary.Rows.clear();
    // The report is built from Rows at each call, so clearing them is enough to get an empty one.
    // With printWhenEmpty false, pagination then yields no pages at all.
    EXPECT_TRUE(core::PaginateReport(summary.Report()).empty());
}

TEST_F(SummaryTest, AllocationAndNotAssignedReports) {
    TfrmUloReports allocations;
    // With nothing set, the report covers all three companies, one group each.
    core::BandedReport all = allocations.Build(*dm);
    std::vector<std::string> groups;
    for (const core::ReportLine& l : all.lines)
        if (l.kind == core::ReportLineKind::Group) groups.push_back(l.cells[0]);
    EXPECT_EQ(groups, (std::vector<std::string>{"Acme", "Beta", "Cora"}));
    EXPECT_TRUE(all.pageNumbers);
    // The zero-cardholder advisory keeps three columns over a filtered door table.
    Door(3, kShared, kVyro, 0, 4);
    allocations.Title = "DEVICES WITH ZERO CARDHOLDERS";
    allocations.Headings = {"BUILDING", "DEVICE", "CARDHOLDERS", "", "", ""};
    // The question mark is filled from Params, here company 3. Of Cora's two devices only the
    // shared door just added has zero cardholders, as Door B has 500, so a single detail is
    // expected.
    allocations.Where = "CARDHOLDER_QTY = 0 AND PRIMARY_COMPANY = 0 AND COMPANY_INDEX_NO = ?";
    allocations.Params = {std::int64_t{3}};
    const core::BandedReport zero = allocations.Build(*dm);
    EXPECT_EQ(zero.title, "DEVICES WITH ZERO CARDHOLDERS");
    // The size is asserted first because the detail is read by position, as the third and last
    // line. Its unused columns stay as empty cells, keeping six per line.
    ASSERT_EQ(zero.lines.size(), 3u);
    EXPECT_EQ(zero.lines[2].cells, (std::vector<std::string>{"Main", "Shared door", "0", "", "", ""}));
    // An empty list of devices without a company prints its title and headings on one page.
    const core::BandedReport none = TfrmNotAssigned().Build();
    // Unlike the summary, this report still yields a page when it has no rows.
    const auto pages = core::PaginateReport(none);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].titleBand);
    EXPECT_EQ(none.columns[1].heading, "PARTITIONS");
}

}  // namespace

}  // namespace qor::resources::test
