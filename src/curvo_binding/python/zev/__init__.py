"""Ventrix tools: the result-file reader lives in zev.curvo."""
