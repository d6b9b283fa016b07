#pragma once
// A sender and a receiver of every registered value type, for queued connections between threads.
// The meta-object compiler cannot read the C++20 library headers these bring in.
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#include "core/types/gidsource.h"
#include "core/types/levelaccess.h"
#include "core/types/permission.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#endif

#include <QObject>

class ValueSender : public QObject {
    Q_OBJECT
signals:
    void identifiers(GID_Par par, GID_Device device, GID_Input input, GID_Complex complex, GID_Module module);
    void numbers(GID_Station station, GID_Folder folder, GID_Archive archive, GID_Algorithm algorithm,
                 GID_UserGroup group, GID_List list, GID_Source source);
    void values(TimeUlvo time, TimeUlvoRange range, StateObject state, LevelAccess level, Permission permission);

public slots:
    void send();
};

class ValueReceiver : public QObject {
    Q_OBJECT
public:
    int received = 0;
    QStringList texts;
    QList<Qt::HANDLE> threads;

public slots:
    void onIdentifiers(GID_Par par, GID_Device device, GID_Input input, GID_Complex complex, GID_Module module);
    void onNumbers(GID_Station station, GID_Folder folder, GID_Archive archive, GID_Algorithm algorithm,
                   GID_UserGroup group, GID_List list, GID_Source source);
    void onValues(TimeUlvo time, TimeUlvoRange range, StateObject state, LevelAccess level, Permission permission);
};
