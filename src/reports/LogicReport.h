// The logic group membership report: the groups of the chosen kinds with their address, label,
// message, kind settings and members with their queue options.
#pragma once

#include <array>
#include <string>

#include "reports/ReportFrame.h"

namespace qor::reports {

// One flag per group kind code 21 to 31.
using GroupKindSelection = std::array<bool, 11>;
inline constexpr int kFirstGroupKind = 21;

// The check-box caption of a kind ("AND Groups") and the title of its header ("AND Group").
std::string GroupKindCaption(int code);
std::string GroupKindTitle(int code);
// The kinds of which the project has an object (in any cabinet): the others cannot be chosen.
GroupKindSelection AvailableGroupKinds(const ReportContext& context);

// The names of queues 1 to 4 of the open project's market ("Q1 - …").
std::array<std::string, 4> ProjectQueueNames();

// The queue marks of a member's "Queue Type" byte: the columns of "Q1 Q2 Q3 Q4 NA" for AND,
// instruction-text and matrix members, those of "S  W  E" for partition members.
std::string QueueMarks(int queueType);
std::string PartitionClassMark(int queueType);

// The heights of an instruction-text group's header for its extended message.
struct TextHeaderLayout {
    int memoHeight = 0;  // 0 when there is no extended message
    int headerHeight = 40;
    int captionTop = 23;  // where the member caption row stands
};
TextHeaderLayout InstructionTextHeaderLayout(const std::string& extendedMessage);

ReportDocument LogicGroupMembershipReport(const ReportContext& context, const GroupKindSelection& kinds,
                                          const std::array<std::string, 4>& queueNames);

}  // namespace qor::reports
