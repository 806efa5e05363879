// The translation of a Windows code page's characters into a DOS code page, from WIN2DOS.DB.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/CharArray.h"
#include "core/QorCollection.h"

namespace qor::core {

class TDOSTranslation : public TQorCollectionItem {
  public:
    std::int32_t WindowsCode = 0;
    std::int32_t DOSCode = 0;
};

class TDOSTranslationsColl : public TQorCollection {
  public:
    TDOSTranslationsColl() = default;
    ~TDOSTranslationsColl() override;

    // Reads the translations of one DOS code page; false on a failure.
    bool Load(std::int32_t dosCodePage, const std::string& databaseName);
    // 256 bytes, byte i = i except where a translation of a Windows code 0..255 puts its DOS code's low
    // byte; null on a failure. The caller owns it.
    std::unique_ptr<T_CharArray> BuildCharMap() const;
    void ClearTranslations();
    void ClearOwned() override { ClearTranslations(); }
};

}  // namespace qor::core
