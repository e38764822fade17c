#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>

namespace db {
class Dataset;
}

// The field names of the documents' datasets, shared by their database work and their
// windows. A name is compared the way the datasets look fields up: without regard to case,
// since a server may hand the names back lower-cased.
namespace orders {

inline bool isField(const QString& name, QLatin1String field) {
    return name.compare(field, Qt::CaseInsensitive) == 0;
}

// How a copied value is read from its source.
enum class CopyAs { Value, Text, Float, Integer };

// Sets the named fields of to's current row (in edit) from the fields of the same names
// on from's current row.
void copyFields(db::Dataset& to, const db::Dataset& from, const QList<QLatin1String>& names,
                CopyAs as);

// The share order's header (QHd).
namespace share_hd {
inline constexpr QLatin1String Id{"Id"};
inline constexpr QLatin1String OrderNO{"OrderNO"};
inline constexpr QLatin1String OrderDate{"OrderDate"};
inline constexpr QLatin1String BarCode{"BarCode"};
inline constexpr QLatin1String ProdCode{"ProdCode"};
inline constexpr QLatin1String ThaiName{"ThaiName"};
inline constexpr QLatin1String UnitName{"UnitName"};
inline constexpr QLatin1String UnitPicking{"UnitPicking"};
inline constexpr QLatin1String BuyingDecisionCode{"BuyingDecisionCode"};
inline constexpr QLatin1String Delflag{"Delflag"};
inline constexpr QLatin1String Approved{"Approved"};
inline constexpr QLatin1String UpToTranBranch{"UpToTranBranch"};
inline constexpr QLatin1String UserCode{"UserCode"};
inline constexpr QLatin1String Version{"Version"};
inline constexpr QLatin1String LocalIP{"LocalIP"};
} // namespace share_hd

// The share order's branch rows (QDt).
namespace share_dt {
inline constexpr QLatin1String BranchCode{"BranchCode"};
inline constexpr QLatin1String BranchName{"BranchName"};
inline constexpr QLatin1String BackOrder{"BackOrder"};
inline constexpr QLatin1String ReOrderQnty{"ReOrderQnty"};
inline constexpr QLatin1String MinQnty{"MinQnty"};
inline constexpr QLatin1String MaxQnty{"MaxQnty"};
inline constexpr QLatin1String ProductRoute{"ProductRoute"};
inline constexpr QLatin1String OnhandBranch{"OnhandBranch"};
inline constexpr QLatin1String OrderQnty{"OrderQnty"};
inline constexpr QLatin1String OldOrderQnty{"OldOrderQnty"};
inline constexpr QLatin1String Status{"Status"};
inline constexpr QLatin1String Remark{"Remark"};
inline constexpr QLatin1String ProductManageNo{"ProductManageNo"};
inline constexpr QLatin1String CloseOrder{"CloseOrder"};
inline constexpr QLatin1String OrderShereHd{"OrderShereHd"};
} // namespace share_dt

// The special order's line table (QMemOrder).
namespace special_line {
inline constexpr QLatin1String RecNo{"RecNo"};
inline constexpr QLatin1String Barcode{"Barcode"};
inline constexpr QLatin1String BarcodeOld{"BarcodeOld"};
inline constexpr QLatin1String ProdCode{"ProdCode"};
inline constexpr QLatin1String ThaiName{"ThaiName"};
inline constexpr QLatin1String UnitName{"UnitName"};
inline constexpr QLatin1String UnitPicking{"UnitPicking"};
inline constexpr QLatin1String OnHand{"OnHand"};
inline constexpr QLatin1String OnhandBranch{"OnhandBranch"};
inline constexpr QLatin1String MinQnty{"MinQnty"};
inline constexpr QLatin1String MaxQnty{"MaxQnty"};
inline constexpr QLatin1String QntyBackOrder{"QntyBackOrder"};
inline constexpr QLatin1String QntyOrderOK{"QntyOrderOK"};
inline constexpr QLatin1String OrderQnty{"OrderQnty"};
inline constexpr QLatin1String OrderAllocate{"OrderAllocate"};
inline constexpr QLatin1String Negative{"Negative"};
inline constexpr QLatin1String Status{"Status"};
} // namespace special_line

} // namespace orders
