<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>App</name>
    <message>
        <source>To exit the application &lt;b&gt;%1&lt;/b&gt;, press &lt;b&gt;Ok&lt;/b&gt;</source>
        <translation>Для выхода из приложения &lt;b&gt;%1&lt;/b&gt; нажмите &lt;b&gt;Ok&lt;/b&gt;</translation>
    </message>
</context>
<context>
    <name>ConfigDialog</name>
    <message>
        <source>%1 projects</source>
        <translation>%1 проекты</translation>
    </message>
    <message>
        <source>Apply change before exit?</source>
        <translation>Применить изменения перед выходом?</translation>
    </message>
    <message>
        <source>Config OpcTagServer</source>
        <translation>Настройка OPC DA сервера</translation>
    </message>
    <message>
        <source>Confirm exit</source>
        <translation>Подтвердите выход</translation>
    </message>
    <message>
        <source>Project:</source>
        <translation>Проект:</translation>
    </message>
    <message>
        <source>Select %1 project</source>
        <translation>Выбор %1 проекта</translation>
    </message>
    <message>
        <source>Select project...</source>
        <translation>Выбор проекта...</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Actived: %1</source>
        <translation>Активно: %1</translation>
    </message>
    <message>
        <source>All: %1</source>
        <translation>Всего: %1</translation>
    </message>
    <message>
        <source>Available: %1</source>
        <translation>Доступно: %1</translation>
    </message>
    <message>
        <source>Can't open config file &lt;b&gt;%1&lt;/b&gt;.</source>
        <translation>Не могу открыть файл настройки &lt;b&gt;%1&lt;/b&gt;.</translation>
    </message>
    <message>
        <source>Confirm exit</source>
        <translation>Подтвердите выход</translation>
    </message>
    <message>
        <source>Connected: %1</source>
        <translation>Подключено: %1</translation>
    </message>
    <message>
        <source>Do you want to stop &lt;b&gt;%1&lt;/b&gt;?</source>
        <translation>Остановить &lt;b&gt;%1&lt;/b&gt;?</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>File of project &lt;b&gt;%1&lt;/b&gt; do not exist</source>
        <translation>Файл проекта &lt;b&gt;%1&lt;/b&gt; не существует</translation>
    </message>
    <message>
        <source>ID station: %1</source>
        <translation>ИД станции: %1</translation>
    </message>
    <message>
        <source>Path of project is not setting in config file &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>Путь к файлу проекта не задан в настроечном файле &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>System server: %1</source>
        <translation>Системный сервер: %1</translation>
    </message>
    <message>
        <source>The project is not loaded. check the project file</source>
        <translation>Проект не загружен. Проверте файл проекта</translation>
    </message>
    <message>
        <source>They will be offline.</source>
        <translation>Они будут оключены.</translation>
    </message>
    <message>
        <source>Tracer</source>
        <translation>Трассировщик</translation>
    </message>
    <message numerus="yes">
        <source>%n client(s)</source>
        <translation>
            <numerusform>%n клиент</numerusform>
            <numerusform>%n клиента</numerusform>
            <numerusform>%n клиентов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n tag(s)</source>
        <translation>
            <numerusform>%n тэг</numerusform>
            <numerusform>%n тэга</numerusform>
            <numerusform>%n тэгов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The server connected %n client(s)</source>
        <translation>
            <numerusform>К серверу подключен %n клиент</numerusform>
            <numerusform>К серверу подключено %n клиента</numerusform>
            <numerusform>К серверу подключено %n клиентов</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>I/O error while reading file &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>Ошибка вводв/вывода при чтении файла &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
</context>
</TS>
