"""Checks that the example add-ons share. The runner puts an add-on's folder on the module
search path, so they import this file; its leading underscore keeps it out of the Add-ons menu."""


def expect_error(kind, text, call):
    try:
        call()
    except kind as error:
        assert text in str(error), f"{text!r} not in {error!r}"
        return
    raise AssertionError(f"no {kind.__name__} for {text!r}")
