/*
 * Turns exceptions into message boxes, choosing the text by the type caught.
 */
#include "framework/exception.h"

#include <new>
#include <stdexcept>

#include "framework/app.h"

void CException::ReportError() const { AfxMessageBox(GetErrorMessage(), MB_OK | MB_ICONEXCLAMATION); }

namespace framework {

void ReportException(std::exception_ptr error) {
  try {
    // Rethrowing recovers the concrete type, so error must not be null. bad_alloc derives from
    // std::exception and has to be caught before it.
    std::rethrow_exception(error);
  } catch (const CException& e) {
    e.ReportError();
  } catch (const std::bad_alloc&) {
    AfxMessageBox("메모리가 부족하여 명령을 끝내지 못했습니다.", MB_OK | MB_ICONEXCLAMATION);
  } catch (const std::exception& e) {
    AfxMessageBox(std::string("명령을 끝내지 못했습니다: ") + e.what(), MB_OK | MB_ICONEXCLAMATION);
  } catch (...) {
    AfxMessageBox("명령을 끝내지 못했습니다: 알 수 없는 오류입니다.", MB_OK | MB_ICONEXCLAMATION);
  }
}

}  // namespace framework
