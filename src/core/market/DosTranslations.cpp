/*
 * Reads the character pairs of one DOS code page from WIN2DOS into an owning collection and turns
 * them into a 256-entry byte map. Load has to run before BuildCharMap, which on an empty
 * collection gives plain identity. Database errors are logged and come back as false or null, not
 * as exceptions.
 */
#include "core/market/DosTranslations.h"

#include <exception>

#include "platform/db/Query.h"
#include "platform/log/Log.h"

namespace qor::core {

// The base destructor could no longer reach this class's ClearOwned override, so the items are
// freed here.
TDOSTranslationsColl::~TDOSTranslationsColl() { ClearTranslations(); }

void TDOSTranslationsColl::ClearTranslations() {
    // Owned items are gathered first and deleted after Clear, so the walk and the list never touch
    // a freed item.
    std::vector<TQorCollectionItem*> items;
    for (TQorCollectionMember* m = FirstMember(); m != nullptr && !m->IsEndMarker(); m = m->Next())
        if (m->Owned()) items.push_back(m->Item());
    Clear();
    for (TQorCollectionItem* i : items) delete i;
}

bool TDOSTranslationsColl::Load(std::int32_t dosCodePage, const std::string& databaseName) {
    try {
        // The old pairs go before the query runs, so a failed load does not bring them back.
        ClearTranslations();
        db::Query q(databaseName, "SELECT * FROM WIN2DOS WHERE DOSCodePage = ?");
        q.SetParam(1, dosCodePage);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            auto t = std::make_unique<TDOSTranslation>();
            t->WindowsCode = static_cast<std::int32_t>(q.FieldByName("WindowsCode").AsInteger());
            t->DOSCode = static_cast<std::int32_t>(q.FieldByName("DOSCode").AsInteger());
            // The pointer is released only once the collection has taken the item; a refused one
            // is freed at the end of the pass.
            if (Add(t.get(), true, "")) t.release();
        }
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TDOSTranslationsColl::Load failed: ") + e.what());
        return false;
    }
}

std::unique_ptr<T_CharArray> TDOSTranslationsColl::BuildCharMap() const {
    try {
        auto map = std::make_unique<T_CharArray>();
        for (int i = 0; i < 256; ++i) map->Append(static_cast<std::uint8_t>(i));
        for (TQorCollectionMember* m = FirstMember(); m != nullptr && !m->IsEndMarker(); m = m->Next()) {
            const auto* t = dynamic_cast<const TDOSTranslation*>(m->Item());
            // Windows code 228 with DOS code 132 makes byte 228 of the map 132. Pairs with a
            // Windows code outside 0..255 are passed over.
            if (t != nullptr && t->WindowsCode >= 0 && t->WindowsCode <= 255)
                map->SetAt(static_cast<std::uint8_t>(t->DOSCode & 0xFF), t->WindowsCode);
        }
        return map;
    } catch (const std::exception& e) {
        log::Warning(std::string("TDOSTranslationsColl::BuildCharMap failed: ") + e.what());
        return nullptr;
    }
}

}  // namespace qor::core
