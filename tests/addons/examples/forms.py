"""Every field kind of a form, answered by the user, then a two-page wizard."""

ADDON_NAME = "Forms"
RESULTS = []


def run(vexo):
    form = vexo.ui.form("All fields")
    form.text("Pick what to do")
    form.output("Source", "run1.csv")
    form.separator()
    form.input("name", "Name", default="trace")
    form.number("gain", "Gain", default=3)
    form.checkbox("fit", "Fit axes", default=True)
    form.combo("axis", "Axis", [1, 2, 3], default=2)
    form.radio("mode", "Mode", ["fast", "exact"])
    form.multiselect("cols", "Columns", ["Va", "Vb", "Vc"], default=["Vc"])
    answer = form.show()
    expected = {"name": "trace", "gain": 3.0, "fit": True, "axis": "2", "mode": "fast", "cols": ["Vc"]}
    assert answer == expected, answer
    first = vexo.ui.form("Step 1").number("count", "Count", default=2).show(ok_label="Next")
    second = vexo.ui.form("Step 2").checkbox("sure", "Sure").show(ok_label="Finish")
    assert first == {"count": 2.0} and second is None, (first, second)
    assert vexo.ui.input_dialog("Gain", "Gain", default=5) == 5.0
    assert vexo.ui.message("Done", "All set") is None
    vexo.ui.notify(f"wizard {first} {second}", level="success")
