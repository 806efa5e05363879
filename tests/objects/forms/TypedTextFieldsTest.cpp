// Typed text in the object windows' fields: one rule everywhere. In a Western project a character the
// code page holds is kept, one it cannot hold is refused with a message naming it, and typing past a
// field's length is refused with the limit named; what is kept is stored as the character, not as a
// stand-in byte.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <functional>
#include <memory>

#include "objects/GroupFixture.h"
#include "objects/SimpleGroups.h"
#include "objects/forms/PrefabLabelsForm.h"
#include "objects/forms/SimpleGroupForms.h"
#include "objects/forms/TimeControlForms.h"
#include "objects/forms/TypedKeys.h"
#include "platform/db/Query.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::objects {
namespace {

using test::kE;
using test::kZhong;

using test::Type;

class TypedTextFieldsTest : public test::GroupFixture {
  protected:
    void SetUp() override {
        qor::test::QtApp();
        setenv("TAV_CONFIG_DIR", config_.Path().c_str(), 1);
    }
    void TearDown() override { unsetenv("TAV_CONFIG_DIR"); }

    qor::test::TempDir config_;
    ui::ScriptedPrompt prompt_;
    ui::ScopedPrompt scoped_{prompt_};
};

// A window opened for the test and the field typed into.
struct Opened {
    std::shared_ptr<void> window;
    QLineEdit* field = nullptr;
};

struct FieldCase {
    const char* name;
    std::function<Opened()> open;
    std::size_t limit;
};

template <typename W, typename... A>
std::shared_ptr<W> Make(A&&... args) {
    return std::make_shared<W>(std::forward<A>(args)...);
}

TEST_F(TypedTextFieldsTest, EveryFieldKeepsWhatTheCodePageHoldsAndRefusesTheRestByName) {
    auto logicalOutputs = std::make_shared<TSimpleGroupStore>(LogicalOutputKind());
    const std::vector<FieldCase> cases = {
        {"time control label",
         [] {
             auto w = Make<TfmTimeCtrl>(1, "");
             return Opened{w, w->edLabel};
         },
         kTimeControlLabelLength},
        {"logical output label",
         [&] {
             auto w = Make<TfmSimpleGroupProperties>(*logicalOutputs, 1, false, "", "");
             return Opened{w, w->edLabel};
         },
         kSimpleGroupLabelLength},
        {"logical output description",
         [&] {
             auto w = Make<TfmSimpleGroupProperties>(*logicalOutputs, 1, false, "", "");
             return Opened{w, w->edDescription};
         },
         static_cast<std::size_t>(LogicalOutputKind().descriptionLength)},
        {"prefabricated label pattern",
         [] {
             auto w = Make<TfmPreFabLabelEdit>(std::vector<std::string>{}, nullptr, 1);
             return Opened{w, w->edLine1};
         },
         40},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened opened = c.open();
        QLineEdit& edit = *opened.field;
        edit.clear();
        Type(edit, QString::fromUtf8("Caf") + QString::fromUtf8(kE));
        prompt_.ExpectNoticeContaining(std::string("The character \"") + kZhong + "\" cannot be shown")
            .Kind(ui::MsgKind::Warning);
        Type(edit, QString::fromUtf8(kZhong));
        prompt_.VerifyDone();
        EXPECT_EQ(edit.text(), QString::fromUtf8("Caf") + QString::fromUtf8(kE));

        // Filled to the limit, counted in the code page's bytes (é is one), one more is refused.
        edit.clear();
        Type(edit, QString::fromUtf8(kE) + QString(static_cast<int>(c.limit) - 1, 'A'));
        prompt_.ExpectNoticeContaining("at most " + std::to_string(c.limit) + " characters")
            .Kind(ui::MsgKind::Warning);
        Type(edit, "B");
        prompt_.VerifyDone();
        EXPECT_EQ(edit.text(), QString::fromUtf8(kE) + QString(static_cast<int>(c.limit) - 1, 'A'));
    }
}

TEST_F(TypedTextFieldsTest, AKeptAccentIsStoredAsTheCharacterItIs) {
    TSimpleGroupStore store(LogicalOutputKind());
    TfmSimpleGroupProperties dialog(store, 1, false, "", "");
    Type(*dialog.edLabel, QString::fromUtf8("Caf") + QString::fromUtf8(kE));
    Type(*dialog.edDescription,
         QString::fromUtf8(kE) + QString(LogicalOutputKind().descriptionLength - 1, 'x'));
    dialog.btnOK->click();
    prompt_.VerifyDone();
    db::Query q("TAV_WORK", "SELECT \"Label Text\" FROM OBJECT WHERE \"Device Address\" = 1");
    q.Open();
    ASSERT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.Fields(0).AsString(), std::string("Caf") + kE);
    EXPECT_EQ(store.Items().empty() ? std::string() : store.Items().front().description,
              std::string(kE) +
                  std::string(static_cast<std::size_t>(LogicalOutputKind().descriptionLength - 1), 'x'));
}

}  // namespace
}  // namespace qor::objects
