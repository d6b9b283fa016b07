<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>MainWindow</name>
    <message>
        <source>ReportComposer</source>
        <translation>Мастер отчетов</translation>
    </message>
    <message>
        <source>Do you want to abort the report?</source>
        <translation>Прервать создание отчетов?</translation>
    </message>
    <message numerus="yes">
        <source>Creating %n reports</source>
        <translation>
            <numerusform>Создается %n отчет</numerusform>
            <numerusform>Создаются %n отчета</numerusform>
            <numerusform>Создаются %n отчетов</numerusform>
        </translation>
    </message>
    <message>
        <source>Return to window mode</source>
        <translation>Вернуться в оконный режим</translation>
    </message>
    <message>
        <source>Return to fullsceen mode</source>
        <translation>Полноэкранный режим</translation>
    </message>
</context>
<context>
    <name>ReportTask</name>
    <message>
        <source>ReportComposer</source>
        <translation>Мастер отчетов</translation>
    </message>
    <message>
        <source>Do you want to abort the report &lt;%1&gt;?</source>
        <translation>Прервать создание отчета &lt;%1&gt;?</translation>
    </message>
</context>
<context>
    <name>ReportView</name>
    <message numerus="yes">
        <source>%n point(s)</source>
        <translation>
            <numerusform>%n точка</numerusform>
            <numerusform>%n точки</numerusform>
            <numerusform>%n точек</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PhSpacePanel</name>
    <message>
        <source>New report</source>
        <translation>Новый отчет</translation>
    </message>
</context>
</TS>
