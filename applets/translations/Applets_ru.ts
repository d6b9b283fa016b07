<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>AppletWindow</name>
    <message>
        <source>Return to window mode</source>
        <translation>Переключить в оконный режим</translation>
    </message>
    <message>
        <source>Return to fullsceen mode</source>
        <translation>Переключить в полноэкранный режим</translation>
    </message>
</context>
<context>
    <name>applets::DeviceUI</name>
    <message>
        <source>Open Device:</source>
        <translation>Открытие устройства:</translation>
    </message>
    <message>
        <source>Allow on instance of Device!</source>
        <translation>Допускается только один экземпляр устройства!</translation>
    </message>
</context>
<context>
    <name>JsSystem</name>
    <message>
        <source>Open File</source>
        <translation>Открыть файл</translation>
    </message>
    <message>
        <source>Images (*.png *.xpm *.jpg)</source>
        <translation>Изображения (*.png *.xpm *.jpg)</translation>
    </message>
</context>
<context>
    <name>CustomStatusBar</name>
    <message>
        <source>Waiting</source>
        <translation>Ожидание</translation>
    </message>
    <message>
        <source>Current time</source>
        <translation>Текущее время</translation>
    </message>
    <message>
        <source>Current date</source>
        <translation>Текущая дата</translation>
    </message>
</context>
</TS>
