// Combo boxes that keep their own accessible name: Qt names a combo box after its current item,
// which would leave "시작키" and "종료키" both reading as a key name. Window thread.
#pragma once

// Installs the accessibility factory once; call before the first combo box is shown.
void InstallNamedComboAccessibility();
