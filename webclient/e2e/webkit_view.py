"""Loads the client in WebKitGTK, the engine of the plug-in's editor window, and checks that it
comes up: the pages are there, a tab switch works and no script error was raised.

    python3 webkit_view.py URL
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

CATCH_ERRORS = """
window.__errors = [];
window.addEventListener('error', (event) => window.__errors.push(String(event.message)));
window.addEventListener('unhandledrejection', (event) => window.__errors.push(String(event.reason)));
"""

OPEN_MIXER = """
(() => {
  const tabs = document.querySelectorAll('.tabs button');
  if (tabs.length !== 7) return 'the pages did not appear: ' + document.body.innerText.slice(0, 200);
  tabs[6].click();
  return 'ok';
})()
"""

CHECK = """
(() => {
  if (!document.querySelector('.fader')) return 'the mixer did not open';
  if (window.__errors.length) return 'script errors: ' + window.__errors.join('; ');
  return 'ok';
})()
"""

outcome = {"text": "the page never finished loading"}


def finish(text):
    outcome["text"] = text
    Gtk.main_quit()


def run(view, script, then):
    def done(view, result):
        try:
            text = view.evaluate_javascript_finish(result).to_string()
        except GLib.Error as error:
            text = "the check failed: " + error.message
        if text != "ok":
            finish(text)
        else:
            then()

    view.evaluate_javascript(script, -1, None, None, None, done)
    return False


def loaded(view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        # The state arrives over the socket after the page has loaded; the page renders a moment after a click.
        check = lambda: GLib.timeout_add(800, lambda: run(view, CHECK, lambda: finish("ok")))
        GLib.timeout_add(3000, lambda: run(view, OPEN_MIXER, check))


content = WebKit2.UserContentManager()
content.add_script(
    WebKit2.UserScript(
        CATCH_ERRORS,
        WebKit2.UserContentInjectedFrames.TOP_FRAME,
        WebKit2.UserScriptInjectionTime.START,
        None,
        None,
    )
)
window = Gtk.Window()
window.set_default_size(1280, 860)
view = WebKit2.WebView.new_with_user_content_manager(content)
view.connect("load-changed", loaded)
window.add(view)
window.show_all()
view.load_uri(sys.argv[1])
GLib.timeout_add(30000, lambda: finish("timed out") and False)
Gtk.main()
print(outcome["text"])
sys.exit(0 if outcome["text"] == "ok" else 1)
