#pragma once
// The scripted input plugin's entry (scripted_input.cpp says what it plays).
// In a header of its own so that moc reads it where the build lists it.

#include <QGenericPlugin>

namespace orvo::app::testing {

class ScriptedInputPlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "scripted_input.json")

 public:
  QObject* create(const QString& key, const QString& parameters) override;
};

}  // namespace orvo::app::testing
