"""Descriptions held by the library: read from the bytes of a .dsl file or from the text
form, invented by category and seed, nudged, edited field by field and written back,
all through the C interface (dslsynth.h), so that the text, the recipes and the ranges
are exactly dsltool's."""

import collections
import ctypes

from ._library import declare as _declare, library

# dsl_status: what each failing status becomes in Python.
_OK = 0
_ERROR_ARGUMENT = -1
_ERROR_MEMORY = -2
_ERROR_TEXT = -3
_ERROR_UNKNOWN_FIELD = -4
_ERROR_RANGE = -5
_ERROR_CATEGORY = -6
NO_LINK = -1  # the value of an envelope link that is switched off
_LONGEST_DESCRIPTION = 122

UNITS = ("duration", "level", "hertz", "percent", "waveform", "on/off", "envelope link")  # dsl_unit, in order

Field = collections.namedtuple("Field", "name group text_name js_name count minimum maximum unit percent_scale bits")
Field.__doc__ = """One field of the field table: name ("echo.delay"), its group ("echo") and its
names in the text form and in JavaScript, how many of its group a description holds (8 or
1), its range, its unit (one of UNITS), the value that is 100 % for a percent, its width in
bits in the binary form."""

Message = collections.namedtuple("Message", "line is_error text")
Message.__doc__ = """An error or warning of reading or writing the text form: its line (0 for the
text as a whole), whether it is an error, and its text as dsltool prints it."""


class TextError(ValueError):
    """A text with errors; messages lists every error and warning (Message values)."""

    def __init__(self, messages):
        self.messages = messages
        errors = [message.text for message in messages if message.is_error]
        super().__init__("\n".join(errors) if errors else "the text has errors")


class _FieldInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("group", ctypes.c_char_p), ("text_name", ctypes.c_char_p),
                ("js_name", ctypes.c_char_p), ("count", ctypes.c_int), ("minimum", ctypes.c_int),
                ("maximum", ctypes.c_int), ("unit", ctypes.c_int), ("percent_scale", ctypes.c_int),
                ("bits", ctypes.c_int)]


class _TextMessage(ctypes.Structure):
    _fields_ = [("line", ctypes.c_int), ("is_error", ctypes.c_int), ("text", ctypes.c_char_p)]


_HANDLE = ctypes.c_void_p
_declare("dsl_status_name", ctypes.c_char_p, ctypes.c_int)
_declare("dsl_field_count", ctypes.c_size_t)
_declare("dsl_field", ctypes.c_int, ctypes.c_size_t, ctypes.POINTER(_FieldInfo))
_declare("dsl_field_show", ctypes.c_size_t, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
         ctypes.c_size_t)
_declare("dsl_field_find", ctypes.c_int, ctypes.c_char_p)
_declare("dsl_description_new", _HANDLE)
_declare("dsl_description_copy", _HANDLE, _HANDLE)
_declare("dsl_description_free", None, _HANDLE)
_declare("dsl_description_read_bytes", ctypes.c_int, _HANDLE, ctypes.c_char_p, ctypes.c_size_t)
_declare("dsl_description_read_text", ctypes.c_int, _HANDLE, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p)
_declare("dsl_description_bytes", ctypes.c_size_t, _HANDLE, ctypes.c_char_p, ctypes.c_size_t)
_declare("dsl_description_text", ctypes.c_void_p, _HANDLE, ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t))
_declare("dsl_description_new_sound", ctypes.c_int, _HANDLE, ctypes.c_char_p, ctypes.c_uint64)
_declare("dsl_description_mutate", ctypes.c_int, _HANDLE, ctypes.c_uint64, ctypes.c_double)
for _name in ("dsl_description_envelope_count", "dsl_description_generator_count", "dsl_description_version"):
    _declare(_name, ctypes.c_int, _HANDLE)
_declare("dsl_description_set_counts", ctypes.c_int, _HANDLE, ctypes.c_int, ctypes.c_int)
_declare("dsl_description_get", ctypes.c_int, _HANDLE, ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int))
_declare("dsl_description_set", ctypes.c_int, _HANDLE, ctypes.c_char_p, ctypes.c_int, ctypes.c_int)
_declare("dsl_description_message_count", ctypes.c_size_t, _HANDLE)
_declare("dsl_description_message", ctypes.c_int, _HANDLE, ctypes.c_size_t, ctypes.POINTER(_TextMessage))
_declare("dsl_category_count", ctypes.c_size_t)
_declare("dsl_category", ctypes.c_char_p, ctypes.c_size_t)


def _check(status, what):
    """Raises the exception a failing status means."""
    if status == _OK:
        return
    reason = "%s: %s" % (what, library.dsl_status_name(status).decode("utf-8", "replace"))
    if status == _ERROR_MEMORY:
        raise MemoryError(reason)
    if status == _ERROR_UNKNOWN_FIELD:
        raise KeyError(reason)
    raise ValueError(reason)


def _seed(seed):
    if not isinstance(seed, int) or isinstance(seed, bool) or not 0 <= seed < 1 << 64:
        raise ValueError("a seed is a whole number from 0 to 18446744073709551615, not %r" % (seed,))
    return seed


def _encoded(text, what):
    if not isinstance(text, str):
        raise TypeError("%s is a str, not %s" % (what, type(text).__name__))
    return text.encode("utf-8")


def fields():
    """The field table: a Field for every field of an envelope, a generator and the effects,
    in the order of the text form."""
    table = []
    for number in range(library.dsl_field_count()):
        info = _FieldInfo()
        _check(library.dsl_field(number, ctypes.byref(info)), "dsl_field")
        table.append(Field(info.name.decode(), info.group.decode(), info.text_name.decode(), info.js_name.decode(),
                           info.count, info.minimum, info.maximum, UNITS[info.unit], info.percent_scale, info.bits))
    return table


def show(field, value, heard=False):
    """A value of a field as a person reads it ("117.6 ms", "3000 Hz", "sine"); heard gives a
    duration as a frequency envelope is heard, twice as long."""
    number = library.dsl_field_find(_encoded(field, "a field name"))
    if number < 0:
        _check(number, "field %r" % field)
    text = ctypes.create_string_buffer(64)
    length = library.dsl_field_show(number, int(value), 1 if heard else 0, text, len(text))
    if length >= len(text):
        text = ctypes.create_string_buffer(length + 1)
        library.dsl_field_show(number, int(value), 1 if heard else 0, text, len(text))
    return text.value.decode("utf-8")


def categories():
    """The categories Description.new invents from, as `dsltool new --help` lists them."""
    return [library.dsl_category(index).decode() for index in range(library.dsl_category_count())]


class Description:
    """One description: up to eight envelopes and generators and the effects. Read one with
    from_bytes or from_text, invent one with new; get and set read and write a field by
    its name ("generator.amplitude", "envelope.sustain-level", "echo.delay") and the index
    of its envelope or generator (0 for an effect); to_bytes and to_text write it, and
    dslsynth.render renders it. Description() is one silent envelope and generator."""

    def __init__(self):
        self._handle = library.dsl_description_new()
        if not self._handle:
            raise MemoryError("dsl_description_new: out of memory")
        self.messages = []  # the warnings of the last reading or writing of its text

    @classmethod
    def from_bytes(cls, data):
        """The description in the bytes of a .dsl file, read as the renderer reads them (any
        bytes are a description)."""
        description = cls()
        data = bytes(memoryview(data))
        _check(library.dsl_description_read_bytes(description._handle, data, len(data)), "reading the bytes")
        return description

    @classmethod
    def from_text(cls, text, name=None):
        """The description a text gives (docs/text-format.md); name ("zap.txt") is what its
        messages call it. Raises TextError when the text has errors; its warnings are then
        the description's messages."""
        description = cls()
        encoded = _encoded(text, "a text")
        status = library.dsl_description_read_text(description._handle, encoded, len(encoded),
                                                   None if name is None else _encoded(name, "a name"))
        messages = description._messages()
        if status == _ERROR_TEXT:
            raise TextError(messages)
        _check(status, "reading the text")
        description.messages = messages
        return description

    @classmethod
    def new(cls, category, seed):
        """A sound of a category (see categories()) invented from the seed, the same bytes as
        `dsltool new CATEGORY --seed SEED`."""
        description = cls()
        _check(library.dsl_description_new_sound(description._handle, _encoded(category, "a category"),
                                                 _seed(seed)), "category %r" % category)
        return description

    def mutate(self, seed, amount=0.1):
        """Nudges it in place as `dsltool mutate --seed SEED --amount AMOUNT` does (amount from
        0 to 1, to the nearest thousandth); returns it."""
        if isinstance(amount, bool) or not isinstance(amount, (int, float)):
            raise TypeError("an amount is a number from 0 to 1, not %r" % (amount,))
        _check(library.dsl_description_mutate(self._handle, _seed(seed), float(amount)), "amount %r" % amount)
        return self

    def copy(self):
        other = Description.__new__(Description)
        other._handle = library.dsl_description_copy(self._handle)
        if not other._handle:
            raise MemoryError("dsl_description_copy: out of memory")
        other.messages = list(self.messages)
        return other

    def to_bytes(self):
        """Its bytes as dsltool writes them (version 2)."""
        buffer = ctypes.create_string_buffer(_LONGEST_DESCRIPTION)
        size = library.dsl_description_bytes(self._handle, buffer, len(buffer))
        return buffer.raw[:size]

    def to_text(self, name="<description>"):
        """The text `dsltool dump NAME` prints for it; warnings about values the text cannot
        carry become its messages."""
        length = ctypes.c_size_t()
        text = library.dsl_description_text(self._handle, _encoded(name, "a name"), ctypes.byref(length))
        if not text:
            raise MemoryError("dsl_description_text: out of memory")
        self.messages = self._messages()
        return ctypes.string_at(text, length.value).decode("utf-8")

    def get(self, field, index=0):
        value = ctypes.c_int()
        _check(library.dsl_description_get(self._handle, _encoded(field, "a field name"), index,
                                           ctypes.byref(value)), "%s of %d" % (field, index))
        return value.value

    def set(self, field, index, value):
        """Writes a field; NO_LINK switches an envelope link off."""
        if isinstance(value, bool) or not isinstance(value, int):
            raise TypeError("a field's value is a whole number, not %r" % (value,))
        _check(library.dsl_description_set(self._handle, _encoded(field, "a field name"), index, value),
               "%s of %d = %d" % (field, index, value))

    @property
    def envelope_count(self):
        return library.dsl_description_envelope_count(self._handle)

    @property
    def generator_count(self):
        return library.dsl_description_generator_count(self._handle)

    @property
    def version(self):
        """The version read (1 or 2 in files written on purpose); the bytes written are 2."""
        return library.dsl_description_version(self._handle)

    def set_counts(self, envelopes, generators):
        """How many envelopes and generators it holds, 1 to 8 each."""
        _check(library.dsl_description_set_counts(self._handle, envelopes, generators),
               "%d envelopes and %d generators" % (envelopes, generators))

    def render(self):
        """Its Rendering, as dslsynth.render gives it for its bytes."""
        from .rendering import render
        return render(self.to_bytes())

    def __bytes__(self):
        return self.to_bytes()

    def __eq__(self, other):
        return isinstance(other, Description) and self.to_bytes() == other.to_bytes()

    __hash__ = None

    def __repr__(self):
        return "<dslsynth.Description: %d envelopes, %d generators>" % (self.envelope_count, self.generator_count)

    def _messages(self):
        found = []
        for index in range(library.dsl_description_message_count(self._handle)):
            message = _TextMessage()
            _check(library.dsl_description_message(self._handle, index, ctypes.byref(message)), "a message")
            found.append(Message(message.line, bool(message.is_error), message.text.decode("utf-8", "replace")))
        return found

    def __del__(self):
        if getattr(self, "_handle", None):
            library.dsl_description_free(self._handle)
            self._handle = None
