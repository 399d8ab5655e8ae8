// The main window's action file: the save after every change, the load, and the Browse command.
#include <new>
#include <utility>

#include "storage/action_file.h"
#include "ui/tapora_dlg.h"

namespace {
constexpr const char* kActionFileFilter = "TPR (*.tpr)|*.tpr|All (*.*)|*.*||";
}  // namespace

void CTaporaDlg::SaveActionFile(int bSequence) {
  const bool sequence = bSequence == 1;
  m_nFileKind = sequence ? kFileSequence : kFileRecording;
  CFileException error;
  // Written beside the file and put in its place at Close: a failed save keeps the old content.
  if (!m_file.Open(m_strFilePath, CFile::modeCreate | CFile::modeWrite | CFile::modeReplace, &error)) throw error;
  try {
    WriteActionFile(m_file, sequence ? kActionFileSequence : kActionFileRecording, sequence ? m_sequence : m_recording);
    m_file.Close();
  } catch (...) {
    m_file.Abort();
    throw;
  }
}

void CTaporaDlg::LoadActionFile() {
  const CMemoryException outOfMemory(FormatString("메모리가 부족하여 파일을 불러오지 못했습니다: %s", m_strFilePath.c_str()));
  CFileException error;
  // Read access is enough: a file made read-only to protect it still loads. A missing file is
  // created empty.
  if (!m_file.Open(m_strFilePath, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeRead, &error)) throw error;
  ActionFileContent content;
  try {
    content = ReadActionFile(m_file);
    m_file.Close();
  } catch (const std::bad_alloc&) {
    m_file.Abort();
    throw outOfMemory;
  } catch (...) {
    m_file.Abort();
    throw;
  }
  // Nothing changes before the file has been read to its end: a failed load leaves all as it was.
  const int kindBefore = m_nFileKind;
  const int modeBefore = m_nMode;
  const std::string statusBefore = m_strStatus.Get();
  std::vector<ActionRecord> recordingBefore = std::exchange(m_recording, {});
  std::vector<ActionRecord> sequenceBefore = std::exchange(m_sequence, {});
  try {
    m_strStatus = "0 개";
    if (content.valid && content.kind == kActionFileRecording) {
      m_nFileKind = kFileRecording;
      m_nMode = kModeRecording;
      m_recording = std::move(content.records);
      m_strStatus = FormatString("%d 개", static_cast<int>(m_recording.size()));
    } else if (content.valid && content.kind == kActionFileSequence) {
      m_nFileKind = kFileSequence;
      m_nMode = kModeSequence;
      m_sequence = std::move(content.records);
    }
    FillSequenceList();
  } catch (const std::bad_alloc&) {
    // The new entries go, which gives back their memory, and the old ones are shown again: the
    // lists first, as they cannot fail and what follows may need memory.
    m_recording = std::move(recordingBefore);
    m_sequence = std::move(sequenceBefore);
    m_nFileKind = kindBefore;
    m_nMode = modeBefore;
    m_strStatus = statusBefore;
    try {
      FillSequenceList();
    } catch (const std::bad_alloc&) {
      DropSequenceAndFile();
      throw CMemoryException(outOfMemory.GetErrorMessage() +
                             "\n전에 보이던 작업 목록도 다시 보여 주지 못해 비웠습니다. 파일은 바뀌지 않았습니다.");
    }
    throw outOfMemory;
  }
  UpdateData(FALSE);
}

void CTaporaDlg::OnBnClickedBrowse() {
  if (IsBusy()) return;
  UpdateData(TRUE);
  CFileDialog chooser(TRUE, "tpr", nullptr, 0, kActionFileFilter, this);
  if (chooser.DoModal() == IDOK) {
    const std::string previous = m_strFilePath;
    m_strFilePath = chooser.GetPathName();
    try {
      LoadActionFile();
    } catch (...) {
      // The file that could not be read does not become the one the next change is written to. A
      // load that could not show the old entries either leaves no file (DropSequenceAndFile).
      if (!m_strFilePath.empty()) m_strFilePath = previous;
      throw;
    }
  }
  UpdateData(FALSE);
}
