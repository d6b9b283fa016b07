<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>MainWindow</name>
    <message>
        <source>Manager parameters</source>
        <translation>Менеджер параметров</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Папки</translation>
    </message>
    <message>
        <source>Registrators</source>
        <translation>Регистраторы</translation>
    </message>
    <message>
        <source>&lt;filter&gt;</source>
        <translation>&lt;фильтр&gt;</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Найти</translation>
    </message>
    <message>
        <source>Export to file...</source>
        <translation>Экспорт в файл...</translation>
    </message>
    <message>
        <source>Selected: &lt;b&gt;%1&lt;/b&gt; / &lt;b&gt;%2&lt;/b&gt;</source>
        <translation>Выбрано: &lt;b&gt;%1&lt;/b&gt; / &lt;b&gt;%2&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Total: &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>Всего: &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
</context>
<context>
    <name>ParametersView</name>
    <message>
        <source>Copy as text</source>
        <translation>Копировать как текст</translation>
    </message>
    <message>
        <source>Copy to clipboard</source>
        <translation>Копировать в буфер обмена</translation>
    </message>
    <message>
        <source>Copy to file...</source>
        <translation>Копировать в файл...</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>Свойства</translation>
    </message>
    <message>
        <source>Can't create property parameter dialog</source>
        <translation>Не удалось открыть диалог свойств параметра</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Build list in processing...</source>
        <translation>Идёт построение списка...</translation>
    </message>
    <message>
        <source>In the list there are no items</source>
        <translation>В списке нет элементов</translation>
    </message>
    <message>
        <source>In the list there are no items containing the &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>В списке нет элементов, содержащих &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
</context>
<context>
    <name>ParametersListModel</name>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>GID</source>
        <translation>ИД</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Short name</source>
        <translation>Краткое имя</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Папка</translation>
    </message>
    <message>
        <source>Registrator</source>
        <translation>Регистратор</translation>
    </message>
    <message>
        <source>HW address</source>
        <translation>Аппаратный адрес</translation>
    </message>
</context>
<context>
    <name>FolderListModel</name>
    <message>
        <source>Parameters</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
</context>
<context>
    <name>RegistratorListModel</name>
    <message>
        <source>Registrators</source>
        <translation>Регистраторы</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Gid</source>
        <translation>ИД</translation>
    </message>
</context>
<context>
    <name></name>
    <message>
        <source>local parameter</source>
        <translation>локальный параметр</translation>
    </message>
</context>
<context>
    <name>DescribeParameter</name>
    <message>
        <source>Analog</source>
        <translation>Аналоговый</translation>
    </message>
    <message>
        <source>Discrete</source>
        <translation>Дискретный</translation>
    </message>
    <message>
        <source>Outflow</source>
        <translation>Сток событий</translation>
    </message>
    <message>
        <source>String</source>
        <translation>Строковый</translation>
    </message>
    <message>
        <source>Unknown type</source>
        <translation>Неизвестный тип</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
</TS>
