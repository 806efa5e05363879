// The audio source unit: its audio settings, its eight channels, and its voice messages, each compared
// by file name and by the size and date of its WAV file in the project's SOUND folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "compare/engine/StaticTypes.h"
#include "compare/objects/RailModules.h"

namespace qor::compare {

class TChannelInfo {
  public:
    TChannelInfo() { SetChannelType(0); }
    std::string Label;
    std::int32_t ChannelType = 0;
    TMekStaticType* ChannelTypeEntry = nullptr;
    void SetChannelType(std::int32_t type);
};

class TMekSoundMsg final : public TMekObject {
  public:
    explicit TMekSoundMsg(TArchitectureObject* unit);
    std::string_view ClassName() const override { return "TMekSoundMsg"; }

    std::string FileName;
    std::int32_t SizeWAV = 0;
    std::string FileDate = "N/A";
    std::int64_t FileSize = 0;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    // Stores the name and reads the date and size of <project>/SOUND/<name>.wav, the names matched
    // without regard to case. A name that would leave the folder, or a file that is missing, reads as
    // "N/A" and 0; one that exists but cannot be read is reported (shown) and reads the same.
    void SetSoundFileName(const std::string& name);
};

class TSoundMsgsColl final : public TArchitectureColl {
  public:
    explicit TSoundMsgsColl(TMekDOV* unit);
    std::string_view ClassName() const override { return "TSoundMsgsColl"; }
    static constexpr std::int32_t kSlots = 256;
    bool SetDataHandler();
};

class TMekHeb final : public TMekDOV {
  public:
    explicit TMekHeb(TArchitectureObject* owner);
    std::string_view ClassName() const override { return "TMekHeb"; }

    std::string AudioDBVersion;
    std::int32_t Memory = 0;
    bool RemoteMicFlag = false;
    std::int32_t PageDeactivationTimer = 0;
    std::int32_t PageCancelTimer = 0;
    std::int32_t PageTroubleTimer = 0;
    std::uint8_t PreAnnounceToneType = 0;
    std::int32_t PreAnnounceToneTime = 0;
    std::uint8_t ASMClass = 0;

    bool InitializeHandler() override;
    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    // Channel n of 1..8, created on first use; nullptr for another n.
    TChannelInfo* GetChannel(int n);

  private:
    std::array<std::unique_ptr<TChannelInfo>, 8> channels_;
};

// The date-and-time text of a file's last change, the same form for every file of a comparison.
std::string FileDateText(const std::filesystem::path& file);

}  // namespace qor::compare
