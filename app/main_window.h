#pragma once
#include "app/main_model.h"

#include <QMainWindow>

namespace app {

class TZelvo41Form : public QMainWindow {
    Q_OBJECT
public:
    explicit TZelvo41Form(bool controlMode, QWidget* parent = nullptr);

    TZelvo41Model& Model() { return model_; }
    int CopyData(const QString& path) { return model_.AcceptHandOff(path); }

private:
    void LanguageClick(int code);
    TZelvo41Model model_;
};

}  // namespace app
