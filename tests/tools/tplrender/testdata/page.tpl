<h1>{{title}}</h1>
<ul>
{{#rows}}<li>{{n}}: {{name:h}}</li>{{#rows_separator}}, {{/rows_separator}}
{{/rows}}</ul>
{{>footer}}