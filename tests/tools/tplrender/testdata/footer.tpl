<footer>(c) {{year}}</footer>
