// The five texts of a sequence entry's row in the list: PosX, PosY, Repeat, Delay, Btn. Any thread.
#pragma once
#include <array>
#include <string>

#include "storage/action_record.h"

std::array<std::string, 5> SequenceRowTexts(const ActionRecord& entry);
